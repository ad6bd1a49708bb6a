#include "app/core/VTDefineUDID.h"

#include "app/core/ConsoleLog.h"
#include "app/core/NSString_Vantrel.h"
#include "app/core/VTKeys.h"
#include "platform/foundation/KeychainStore.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {
constexpr const char* kUDIDAccount = "UDID";
}  // namespace

std::string VTDefineUDID::UDID_ios7() {
  const std::string service = KeychainStore::defaultService();
  // Any text the item holds is the identifier, the empty one too: only a missing item makes a new one.
  if (auto stored = KeychainStore::passwordForService(service, kUDIDAccount)) return *stored;
  // This platform has no vendor identifier of its own; a new random one serves, since the
  // keychain keeps the result for every later launch.
  const std::string udid = NSString_Vantrel::MD5(NSString_Vantrel::UUIDWithUppercase());
  KeychainStore::setPassword(udid, service, kUDIDAccount);
  NSUserDefaults::standardUserDefaults().setBool(true, kUDIDKeyChainSaved);
  // The device's identifier stays out of the terminal: only that one was made.
  ConsoleLog::write("udid : ***");
  return udid;
}
