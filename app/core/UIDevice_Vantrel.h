#pragma once

#include <cstdint>
#include <string>

// Operations of the category UIDevice(Vantrel): the hardware as the system describes it. There is
// no phone here: the model identifier is the deployment value "device/model_identifier" (tests set
// it), else a description of this Linux machine ("Linux x86_64"); the name is "device/name", else
// the host name. Memory, processor and disk are read from this machine.
namespace UIDevice_Vantrel {

std::string deviceName();
// The system's version text, as sent with sign-in and device requests (the kernel's release).
std::string systemVersion();
// Items of the hardware group: 3 processors, 5 physical memory, 7 page size, 15 processor
// frequency in hertz; 0 for any other item or when it cannot be read. Never cut to 32 bits.
std::uint64_t getSysInfo(std::uint32_t typeSpecifier);
double totleSystemMemory();
std::uint64_t cpuFrequency();
// Free bytes; 2^63 when the statistics cannot be read.
double availableSystemMemory();
// Of the file system that holds the application's data.
std::uint64_t freeDiskSpace();
std::uint64_t totalDiskSpace();
std::int32_t signalStrength();
std::string carrierName();
// "hw.machine" and "hw.model" give the model identifier; "kern.ostype", "kern.osrelease" and
// "kern.hostname" this machine's; anything else "".
std::string getSysInfoByName(const char* name);
std::string platform();
std::string modelIdentifier();
std::string modelName();
// The marketing name of a model identifier; the simulator by screen width; else the identifier.
std::string modelNameForModelIdentifier(const std::string& identifier);
// 0 iPhone, 1 iPod, 2 iPad, 4 anything else.
unsigned deviceFamily();

}  // namespace UIDevice_Vantrel
