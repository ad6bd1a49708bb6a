// A folder of vCards as the address book reads it, with an edit that must read back: the person
// saved keeps the number added, and every card stays readable whether the save is taken or refused.
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/device/ABAddressBook.h"

namespace {

// Never destroyed, so the removal at exit still finds it.
const std::string& folder() {
  static const std::string* path = [] {
    auto* pattern = new std::string((std::filesystem::temp_directory_path() / "cf-vcard-fuzz-XXXXXX").string());
    if (!mkdtemp(pattern->data())) __builtin_trap();
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(folder(), error);
    });
    return pattern;
  }();
  return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::text(data, size);
  (void)ABVCardFolderSource::parse(text, "input.vcf");

  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder(), error)) std::filesystem::remove(entry.path(), error);
  std::ofstream(folder() + "/book.vcf", std::ios::binary) << text;
  ABVCardFolderSource source(folder());
  const auto people = source.allPeople();
  if (people.empty()) return 0;
  // Every card is a record of its own.
  std::set<std::int32_t> ids;
  for (const auto& person : people) {
    if (!ids.insert(person.recordId).second) __builtin_trap();
  }
  ABPerson edited = people.front();
  edited.phones.emplace_back("手机", "13800138000");
  // A save that would not read back is refused; the folder then reads as before.
  const bool saved = source.updatePerson(edited);
  const auto after = source.allPeople();
  if (after.size() != people.size()) __builtin_trap();
  if (!saved) return 0;
  const auto found = std::find_if(after.begin(), after.end(), [&](const ABPerson& p) { return p.recordId == edited.recordId; });
  if (found == after.end() || found->phones.empty() || found->phones.back().second != "13800138000") __builtin_trap();
  return 0;
}
