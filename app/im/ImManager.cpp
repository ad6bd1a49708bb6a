#include "app/im/ImManager.h"

#include <nlohmann/json.hpp>

#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/core/NSData_Vantrel.h"
#include "app/core/AppDeployment.h"
#include "app/core/VTKeys.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/KeychainStore.h"
#include "platform/foundation/NSUserDefaults.h"

struct ImManager::PendingShare {
  Value share;
  Value talkTo;
  Value contact;
};

ImManager::ImManager()
    : background_(DispatchQueue::createSerial("im.background")), pending_(std::make_unique<PendingShare>()) {}
ImManager::~ImManager() = default;

ImManager& ImManager::sharedInstance() {
  static ImManager* instance = new ImManager();  // lives for the process, as workers may still use it at exit
  return *instance;
}

std::shared_ptr<const Value> ImManager::arrImUsers() const {
  std::lock_guard<std::mutex> lock(usersMutex_);
  return arrImUsers_;
}

void ImManager::setArrImUsers(std::shared_ptr<const Value> users) {
  std::lock_guard<std::mutex> lock(usersMutex_);
  arrImUsers_ = std::move(users);
}

void ImManager::readImUserInfoCacheToMemory() {
  std::lock_guard<std::mutex> lock(loadMutex_);
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  const std::string tenant =
      Utility::noneNullString(VTSessionManager::sharedInstance().loginUserInfo().value("tenant_id", Value()));
  const std::string cacheKey = keyWithTenant(kImUsersKeyFormat, tenant);
  const std::string clearKey = keyWithTenant(kClearImUsersKeyFormat, tenant);
  if (defaults.objectForKey(clearKey).is_null()) {
    defaults.setString("1", clearKey);
    defaults.setObject(Value::array(), cacheKey);
  }
  Value stored = defaults.objectForKey(cacheKey);
  if (!stored.is_null()) setArrImUsers(std::make_shared<const Value>(std::move(stored)));
}

void ImManager::saveImInfo(const Value& im) {
  const Value d = im.is_object() ? im : Value::object();
  background_->async([d] {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setBool(Utility::boolWithObject(d.value("enable", Value()), false), kImEnableKey);
    const std::string imUserId = Utility::noneNullString(d.value("im_user_id", Value()));
    defaults.setString(imUserId, kImUserIdKey);
    const std::string cipher = Utility::noneNullString(d.value("im_user_password", Value()));
    if (!cipher.empty()) {
      const std::string key = AppDeployment::appKeyText();
      const auto plain = NSData_Vantrel::AESDecryptData(NSData_Vantrel::dataWithBase64EncodedString(cipher),
                                                        Data(key.begin(), key.end()));
      if (plain) {
        KeychainStore::setPassword(std::string(plain->begin(), plain->end()), KeychainStore::defaultService(),
                                   kImPasswordItem);
      }
    }
    const Value user = VTSessionManager::sharedInstance().loginUserInfo();
    Value record = {{"name", Utility::noneNullString(user.value("name", Value()))},
                    {"avatar", Utility::noneNullString(user.value("avatar", Value()))},
                    {"imUserId", imUserId},
                    {"userId", Utility::noneNullString(user.value("id", Value()))}};
    const Value bmrUserId = defaults.objectForKey(kUserDefaultsBmrUserId);
    if (!bmrUserId.is_null()) record["bmrUserId"] = bmrUserId;
    if (!imUserId.empty()) Utility::saveUserForIM(Value::array({record}));
    defaults.setObject(record, kImCurrentUserKey);
  });
}

void ImManager::initAndLoginIm() {
  background_->async([] {
    if (!Utility::boolWithObject(NSUserDefaults::standardUserDefaults().objectForKey(kImEnableKey), false)) return;
    // Starting the client and signing in belong to the IM client kit; until it exists there is
    // nothing to sign in to.
  });
}

void ImManager::logoutIm() {
  if (!isImInitSuccess_) return;
  background_->async([] {
    // Signing out and unbinding the token belong to the IM client kit.
  });
}

std::string ImManager::storedImPassword() {
  return KeychainStore::passwordForService(KeychainStore::defaultService(), kImPasswordItem).value_or("");
}

void ImManager::configPush() {
  // The push options object belongs to the IM client; without a started client there is none,
  // and nothing is applied.
}

Value ImManager::dic_share() const { return pending_->share; }
void ImManager::setDic_share(const Value& share) { pending_->share = share; }
Value ImManager::dic_talkto() const { return pending_->talkTo; }
void ImManager::setDic_talkto(const Value& talkTo) { pending_->talkTo = talkTo; }
Value ImManager::dic_contact() const { return pending_->contact; }
void ImManager::setDic_contact(const Value& contact) { pending_->contact = contact; }
