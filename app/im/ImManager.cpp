#include "app/im/ImManager.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/core/NSData_Vantrel.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/AppDeployment.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/core/ValueFields.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/KeychainStore.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/UIApplication.h"

struct ImManager::PendingShare {
  Value share;
  Value talkTo;
  Value contact;
};

// The client's connection callbacks, forwarded to the manager on the main thread.
class ImManager::ClientListener final : public IMClientDelegate {
 public:
  void userAccountDidLoginFromOtherDevice() override { ImManager::sharedInstance().userAccountDidLoginFromOtherDevice(); }
  void userAccountDidRemoveFromServer() override { ImManager::sharedInstance().userAccountDidRemoveFromServer(); }
};

namespace {

// The push certificate names of the IM service, per environment.
constexpr const char* kProductionCertificate = "cfn_99_distribution";
constexpr const char* kOtherCertificate = "cfn_299_distribution";
constexpr double kLongestRetryPause = 300;

Value deploymentSection(const char* name) {
  const Value& deployment = NSBundle::mainBundle().deployment();
  if (!deployment.is_object()) return Value::object();
  const auto it = deployment.find(name);
  return it != deployment.end() && it->is_object() ? *it : Value::object();
}

std::string textOf(const Value& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? std::string() : Utility::noneNullString(*it);
}

bool imEnabled() {
  return Utility::boolWithObject(NSUserDefaults::standardUserDefaults().objectForKey(ImManager::kImEnableKey), false);
}

std::string signedInUserName() {
  return Utility::noneNullString(VTSessionManager::sharedInstance().loginUserInfo().value("name", Value()));
}

}  // namespace

ImManager::ImManager()
    : background_(DispatchQueue::createSerial("im.background")),
      listener_(std::make_shared<ClientListener>()),
      pending_(std::make_unique<PendingShare>()) {
  // Back in front: a session another device took (or a sign-in that failed) is tried again at once,
  // not only when the retry is due. The kit signs in again only once no other device holds the account.
  NSNotificationCenter::defaultCenter().addObserver(this, UIApplicationDidBecomeActiveNotification,
                                                    [this](const NSNotification&) {
                                                      if (!VTSessionManager::sharedInstance().isLogined() ||
                                                          !imEnabled() || client().isLoggedIn()) {
                                                        return;
                                                      }
                                                      initAndLoginIm();
                                                    });
}
ImManager::~ImManager() = default;

ImManager& ImManager::sharedInstance() {
  static ImManager* instance = new ImManager();  // lives for the process, as workers may still use it at exit
  return *instance;
}

IMClient& ImManager::client() const {
  IMClient* own = client_.load();
  return own ? *own : IMClient::sharedClient();
}

void ImManager::setClientForTesting(IMClient* client) { client_ = client; }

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

std::string ImManager::storedImPassword() {
  return KeychainStore::passwordForService(KeychainStore::defaultService(), kImPasswordItem).value_or("");
}

bool ImManager::initImSDK() {
  IMOptions options;
  // The environment is the one whose public host the application talks to; another host has no key.
  const Value keys = deploymentSection("im").value("app_keys", Value::object());
  switch (NSString_VTCategory::publicHostEnvironment().value_or(0)) {
    case 1:
      options.appkey = keys.is_object() ? textOf(keys, "production") : "";
      options.apnsCertName = kProductionCertificate;
      break;
    case 2:
      options.appkey = keys.is_object() ? textOf(keys, "prerelease") : "";
      options.apnsCertName = kOtherCertificate;
      break;
    case 3:
      options.appkey = keys.is_object() ? textOf(keys, "test") : "";
      options.apnsCertName = kOtherCertificate;
      break;
    default:
      break;
  }
  const Value server = deploymentSection("im");
  options.domain = textOf(server, "domain");
  options.chatServer = textOf(server, "host");
  if (const auto port = server.find("port"); port != server.end() && port->is_number_integer()) {
    options.chatPort = Values::wholeNumber<int>(*port, options.chatPort);
  }
  options.groupService = textOf(server, "muc_domain");
  // Plain XMPP only to this machine; anywhere else TLS, verified (the deployment may add a CA).
  const std::string host = options.chatServer.empty() ? options.domain : options.chatServer;
  options.allowPlainOnLoopback = host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
  options.caFile = textOf(server, "ca_file");
  if (!options.caFile.empty() && options.caFile.front() != '/') {
    options.caFile = NSBundle::mainBundle().bundlePath() + "/" + options.caFile;  // shipped in the bundle
  }
  const IMResult error = client().initializeSDKWithOptions(options);
  isImInitSuccess_ = !error.has_value();
  if (error) reportImErrorLog(error->code, error->errorDescription, "初始化（API）", std::nullopt, "");
  return isImInitSuccess_;
}

void ImManager::initAndLoginIm() {
  background_->async([this] {
    if (!imEnabled()) return;
    if (!isImInitSuccess_ && !initImSDK()) return;
    loginIM();
  });
}

void ImManager::loginIM() {
  IMClient& im = client();
  if (im.isLoggedIn()) return;
  const std::string user =
      Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kImUserIdKey));
  const int generation = generation_;
  const std::string password = storedImPassword();
  if (password.empty()) {
    // The server withheld it (a sign-in still at its binding step) or it went with a sign-out: the
    // user record is asked once, as for a refused one; signing in with nothing only fails again.
    askForNewPassword();
    return;
  }
  const IMResult error = im.login(user, password);
  im.addDelegate(listener_);
  if (error) {
    // The user name tells which account failed; the password stays on the device. Another device
    // still holding the account is no failure (its taking the account was reported): the kit stays
    // off, and the next try asks again.
    if (error->code != IMError::LoggedInElsewhere) {
      reportImErrorLog(error->code, error->errorDescription, "登录（API）", Value{{"im_user_id", user}}, "");
    }
    // The retry below stays: it signs in with whatever the answer stored by then.
    if (error->code == IMError::AuthenticationFailed) askForNewPassword();
    if (generation == generation_) scheduleSignInRetry();
    return;
  }
  retryAttempt_ = 0;
  DispatchQueue::main().async([this] { enterListedGroups(); });
  im.setApnsNickname(signedInUserName());
  Utility::requestGetMsgNotifyConfig(false, true);
  NSNotificationCenter::defaultCenter().postNotificationName(kLoginSuccessNotification);
}

double ImManager::signInRetryDelay(int attempt) {
  double pause = 2;
  for (int i = 1; i < attempt && pause < kLongestRetryPause; ++i) pause *= 2;
  return std::min(pause, kLongestRetryPause);
}

void ImManager::scheduleSignInRetry() {
  const int generation = generation_;
  // One pending retry per sign-in generation: a retry still pending for a session signed out since
  // does not stand in for this one's.
  if (!VTSessionManager::sharedInstance().isLogined() || retryGeneration_.exchange(generation) == generation) return;
  const double pause = signInRetryDelay(++retryAttempt_);
  DispatchQueue::main().after(pause, [this, generation] {
    int pending = generation;
    retryGeneration_.compare_exchange_strong(pending, -1);
    // A sign-out since, or the application no longer signed in: nobody to sign in for.
    if (generation != generation_ || !VTSessionManager::sharedInstance().isLogined()) return;
    initAndLoginIm();
  });
}

bool ImManager::askForNewPassword() {
  const std::string refused = storedImPassword();
  {
    std::lock_guard<std::mutex> lock(refusalMutex_);
    if (askedAfterRefusing_ == refused) return false;
    askedAfterRefusing_ = refused;
  }
  DispatchQueue::main().async(
      [] { NSNotificationCenter::defaultCenter().postNotificationName(kPasswordRefusedNotification); });
  return true;
}

void ImManager::logoutIm() {
  ++generation_;
  retryAttempt_ = 0;
  {
    std::lock_guard<std::mutex> lock(refusalMutex_);
    askedAfterRefusing_.reset();
  }
  background_->async([this] {
    // The next user's sign-in must never be tried with this user's password; on the queue that
    // stores it, so a sign-in that follows stores its own after this.
    KeychainStore::deletePassword(KeychainStore::defaultService(), kImPasswordItem);
    IMClient& im = client();
    // Whatever the gate says: a signed-in client, or the store a failed or taken session keeps,
    // would carry this account into the next user's session.
    if (const IMResult error = im.logout(true)) {
      reportImErrorLog(error->code, error->errorDescription, "退出登录（API）", std::nullopt, "");
    }
  });
}

bool ImManager::enableHuanXinAPI() const { return isImStarted() && client().isConnected(); }

bool ImManager::isImStarted() const { return imEnabled() && isImInitSuccess_; }

std::string ImManager::getCurrentUsername() const {
  return enableHuanXinAPI() ? client().currentUsername() : std::string();
}

void ImManager::configPush() {
  background_->async([this] {
    const std::shared_ptr<IMPushOptions> options = client().pushOptions();
    if (!options) return;
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    options->displayName = signedInUserName();
    const auto flag = [&](const char* key) {
      return ValueFields::wholeNumber<long long>(defaults.objectForKey(key), 0);
    };
    options->displayStyle =
        flag(kUdMsgPushConfigDetail) == 1 ? IMPushOptions::MessageSummary : IMPushOptions::SimpleBanner;
    if (flag(kUdMsgPushConfigFree) != 0) {
      options->noDisturbStatus = IMPushOptions::Custom;
      options->noDisturbingStartH = 22;
      options->noDisturbingEndH = 8;
    } else {
      options->noDisturbStatus = IMPushOptions::Close;
    }
    client().updatePushOptionsToServer();
  });
}

void ImManager::initDeviceToken(const Data& token) {
  background_->async([this, token] { client().bindDeviceToken(token); });
}

void ImManager::userAccountDidLoginFromOtherDevice() {
  reportImErrorLog(-1, std::string(kOtherDeviceText), "连接断开（API）", std::nullopt, "");
  // Only the report reaches the user's side. The kit has ended its session and keeps the store (the
  // conversations stay listed, and what the user writes meanwhile fails for that reason). It signs
  // in again by itself once the account is free: tried on the growing pauses of a failed sign-in and
  // whenever the application becomes active; the kit asks first, so no try takes the account back
  // from the other device while it holds it.
  ++generation_;
  retryAttempt_ = 0;
  scheduleSignInRetry();
}

void ImManager::userAccountDidRemoveFromServer() {
  reportImErrorLog(-1, std::string(kRemovedText), "连接断开（API）", std::nullopt, "");
  // The kit says so once the IM server kept refusing its sign-in, as it does for a password the app
  // server has replaced (a password change, a removed device): the user record brings the new one.
  if (VTSessionManager::sharedInstance().isLogined()) askForNewPassword();
}

Value ImManager::dic_share() const { return pending_->share; }
void ImManager::setDic_share(const Value& share) { pending_->share = share; }
Value ImManager::dic_talkto() const { return pending_->talkTo; }
void ImManager::setDic_talkto(const Value& talkTo) { pending_->talkTo = talkTo; }
Value ImManager::dic_contact() const { return pending_->contact; }
void ImManager::setDic_contact(const Value& contact) { pending_->contact = contact; }

void ImManager::clearPendingShare() {
  cfnShareType_ = 0;
  pending_->share = Value();
  pending_->talkTo = Value();
  pending_->contact = Value();
  img_share_.reset();
}
