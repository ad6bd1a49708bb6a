#pragma once

#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"

// What the stand-in client kits hand to services outside the process (a share to a chat app, ...),
// kept under Library/Outbox/<service>/ of the current sandbox: "records.json" holds the records,
// oldest first, and every byte value inside a record is written beside it as a file and replaced
// by {"file": name, "length": bytes}. Tests read the outbox to see what went out.
class ServiceOutbox final {
 public:
  static std::string folder(const std::string& service);
  // Appends a record (a dictionary); false when it could not be written. Safe from any thread.
  static bool append(const std::string& service, const Value& record);
  // Every record of the service, oldest first; an empty array when there are none.
  static Value records(const std::string& service);
  // The bytes of a file named in a record; nothing when there is no such file.
  static std::optional<Data> attachment(const std::string& service, const std::string& fileName);
  static void clear(const std::string& service);

  ServiceOutbox() = delete;
};
