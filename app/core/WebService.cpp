/*
 * Builds, sends and judges the requests to the app server. makeAES turns a dictionary into the
 * enciphered body, prepare_server adds the token and wraps the success callback so that it also
 * looks for an ended session, and prepare_url makes a suspended task that the returned function
 * starts. The request_ functions call that function at once. The synchronous calls share makeAES
 * and makeRequest but hand back the answer's text without looking for an ended session.
 */
#include "app/core/WebService.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <span>
#include <string_view>

#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/DeviceKey.h"
#include "app/core/VTKeys.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/NSData_Vantrel.h"
#include "app/core/NSString_Vantrel.h"
#include "app/core/NSURL_extentsion.h"
#include "app/core/Utf8Text.h"
#include "app/core/Utility.h"
#include "app/core/VTSessionManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Certificates are always verified; a deployment may add its own authority.
void applyCertificateAuthority() {
  const std::string caFile = AppDeployment::certificateAuthorityFile();
  // Runs ahead of the requests, so the setting is written only when the path has changed.
  if (NSURLSession::additionalCAFile() != caFile) NSURLSession::setAdditionalCAFile(caFile);
}

// Gives a status outside 200-299 the form of a network error, so that `failure` receives both as
// one type.
NSError httpStatusError(long status) {
  return NSError{NSError::NSURLErrorDomain, NSURLErrorBadServerResponse,
                 "Request failed: HTTP status " + std::to_string(status)};
}

// The synchronous twins: POST with a 10-second time-out and no status check; the body rules see the
// address with its token.
std::string sendSynchronously(const std::string& address, const Value& body) {
  NSURLRequest request = WebService::makeRequest(address, WebService::makeAES(body, address), "text", false);
  // makeRequest picks GET for an empty body, which is what makeAES returns when it fails; the
  // method set here keeps the request a POST.
  request.method = "POST";
  request.timeoutInterval = 10;
  applyCertificateAuthority();
  NSHTTPURLResponse response;
  std::optional<NSError> error;
  // Neither `error` nor the status is passed on; the caller has the text alone to go by.
  const Data answer = NSURLSession::sendSynchronousRequest(request, &response, &error);
  return HTTPRequestOperation(request, response, answer).responseString();
}

// A common field written over the caller's dictionary.
struct CommonField {
  // Not owned, so it must outlive the field; string literals do.
  const char* key = "";
  Value value;
};

// The pretty JSON of the caller's dictionary with `fields` (in key order) written over it, as
// Utility's JSON writer gives it, without copying the dictionary: its members and the fields merge
// in key order. False when the writer would refuse the dictionary.
bool writeBodyJSON(std::string& out, const Value& body, std::span<const CommonField> fields) {
  static const Value kEmpty = Value::object();
  // A body that is no object, null included, counts as an empty dictionary.
  const Value& own = body.is_object() ? body : kEmpty;
  // Checked before anything is appended, so `out` is unchanged when this returns false.
  if (!Values::jsonWritable(own)) return false;
  // The writer appends to `out`, so its output and the text added by `write` below land in one
  // string in order. Invalid UTF-8 is replaced instead of throwing.
  nlohmann::detail::serializer<Value> writer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                             Value::error_handler_t::replace);
  // Also covers the empty dictionary, for which the merge below would close a brace it never
  // opened.
  if (fields.empty()) {
    writer.dump(own, true, false, 2);
    return true;
  }
  const auto& members = own.get_ref<const Value::object_t&>();
  // One JSON string reused for each key, so that keys get the writer's escaping too.
  Value name = "";
  bool first = true;
  auto write = [&](std::string_view key, const Value& value) {
    out += first ? "{\n  " : ",\n  ";
    first = false;
    name.get_ref<std::string&>() = key;
    writer.dump(name, true, false, 2, 2);
    out += ": ";
    // The last 2 is the current indent: nested members are laid out as if the writer had opened
    // the outer brace itself.
    writer.dump(value, true, false, 2, 2);
  };
  auto m = members.begin();
  auto c = fields.begin();
  while (m != members.end() || c != fields.end()) {
    // Negative takes the caller's member, positive the field, zero means both have the key. With
    // members "name" and "platform" and fields "platform" and "version_name": "name" is written
    // first, then the field's "platform" while the caller's is skipped, then "version_name", as
    // the members have run out.
    const int order = c == fields.end() ? -1 : m == members.end() ? 1 : m->first.compare(c->key);
    if (order < 0) {
      write(m->first, m->second);
      ++m;
    } else {
      if (order == 0) ++m;  // the field replaces the caller's
      write(c->key, c->value);
      ++c;
    }
  }
  out += "\n}";
  return true;
}

// Guards the receiver below, which may be set on one thread while a global queue reads it.
std::mutex& receiverMutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<void(const Value&)>& imUserRecordsReceiver() {
  static std::function<void(const Value&)> receiver;
  return receiver;
}

}  // namespace

// Writes the JSON into one per-thread buffer, enciphers it into another and returns the Base64
// text; "" when the dictionary cannot be written or the cipher fails.
std::string WebService::makeAES(const Value& msgbody, const std::string& url) {
  // In key order, as the dictionary's own members are.
  std::array<CommonField, 3> common;
  std::size_t count = 0;
  if (!contains(url, "bmr/pv")) {
    common[count++] = {"platform", "1"};
    // The words are looked for in the whole address, query included; where one occurs, the body
    // goes without the tenant.
    if (!contains(url, "login") && !contains(url, "upgrade") && !contains(url, "get-captcha")) {
      const Value info = VTSessionManager::sharedInstance().loginUserInfo();
      const auto tenant = info.find("tenant_id");
      if (tenant != info.end() && tenant->is_string() && !tenant->get_ref<const std::string&>().empty()) {
        common[count++] = {"tenant_id", *tenant};
      }
    }
    // The merge compares only the front of each side, so a field entered out of key order could
    // miss the caller's member of the same name and the key would be written twice.
    common[count++] = {"version_name", Utility::noneNullString(NSBundle::mainBundle().objectForInfoDictionaryKey(
                                           "CFBundleShortVersionString"))};
  }
  // Only the filled entries; an unused one would add a member with an empty key.
  const std::span<const CommonField> fields(common.data(), count);
  // Kept per thread: freeing a large body's buffers hands the heap back to the system, and the
  // next call faults it in again.
  thread_local std::string json;
  thread_local Data cipher;
  // The writer appends, so the previous call's text must go first; the capacity stays.
  json.clear();
  if (!writeBodyJSON(json, msgbody, fields)) {
    // The slow path, on a copy. Overwriting may remove the very member that was refused, so this
    // can still yield a body.
    Value body = msgbody.is_object() ? msgbody : Value::object();
    for (const auto& field : fields) body[field.key] = field.value;
    const auto refused = Utility::idToJsonString(body);  // says on the console why
    if (!refused) return {};
    json = *refused;
  }
  const bool enciphered = NSData_Vantrel::AESEncryptInto(json, AppDeployment::appKeyText(), cipher);
  std::string text = enciphered ? NSData_Vantrel::base64Encoding(cipher) : std::string();
  constexpr std::size_t kKeptBytes = 1 << 20;
  // A buffer grown past 1 MiB (1 << 20 = 1,048,576 bytes) is given back, so one large body does
  // not stay with the thread. Swapping with a temporary frees the memory, which clear would not.
  if (json.capacity() > kKeptBytes) std::string().swap(json);
  if (cipher.capacity() > kKeptBytes) Data().swap(cipher);
  return text;
}

// Makes the whole body to measure it, so the common fields and the growth through Base64 (4
// characters for 3 bytes) are counted, at the full cost of enciphering.
bool WebService::fitsServer(const Value& msgbody, const std::string& url) {
  return makeAES(msgbody, url).size() <= kMaxBodyBytes;
}

std::string WebService::makeAccessToken() {
  const std::string clientId = AppDeployment::clientId();
  const std::string stamp = AppDeployment::stamp();
  // The app key goes into the signed text but not into the token, which carries only the id, the
  // signature and the stamp.
  const std::string signature = hmacSha1(AppDeployment::hmacKey(), clientId + "#" + AppDeployment::appKeyText() + "#" + stamp);
  std::string token = NSString_Vantrel::base64String(clientId + "." + signature + "." + stamp);
  std::string safe;
  // Base64 ends in at most two "=", and each becomes two characters, so the text grows by two at
  // most.
  safe.reserve(token.size() + 2);
  // "+" and "/" have meanings of their own in an address, hence the swap: a token ending in "b+/="
  // ends in "b-_''" here.
  for (const char c : token) {
    if (c == '+') {
      safe += '-';
    } else if (c == '/') {
      safe += '_';
    } else if (c == '=') {
      safe += "''";  // the server expects the padding spelled out, not dropped
    } else {
      safe += c;
    }
  }
  return safe;
}

std::string WebService::hmacSha1(const std::string& key, const std::string& text) {
  const std::string_view keyText = Utf8Text::untilZero(key);
  const std::string_view message = Utf8Text::untilZero(text);
  unsigned char digest[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, keyText.data(), keyText.size(),
                 reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, sizeof digest,
                 &length)) {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < length; ++i) {
    // High half first: the byte 0xA7 gives "a", then "7".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

void WebService::request_server(const std::string& url, const Value& msgbody, const std::string& postType,
                                Success success, Failure failure) {
  prepare_server(url, msgbody, postType, std::move(success), std::move(failure))();
}

namespace {
// Refusals are short envelopes; a long answer is not parsed a second time for one.
constexpr std::size_t kLongestRefusal = 1024;
}  // namespace

namespace {
// The envelope of an answer short enough to be a refusal; nothing for a longer one.
std::optional<Value> refusalEnvelope(const Data& answer) {
  if (answer.size() > kLongestRefusal) return std::nullopt;
  return Utility::parseHttpResponse(std::string(answer.begin(), answer.end()));
}

// The envelope must hold a numeric `success`, as get<double> throws for a text. Only the whole
// part counts: 1.5 is still a success, 0.9 is not. The message must match exactly.
bool endsSession(const Value& envelope) {
  return std::trunc(envelope["success"].get<double>()) != 1 && envelope["message"] == WebService::kSessionEndedText;
}
}  // namespace

bool WebService::saysSessionEnded(const Data& answer) {
  const auto envelope = refusalEnvelope(answer);
  return envelope && endsSession(*envelope);
}

std::function<void()> WebService::prepare_server(const std::string& url, const Value& msgbody,
                                                 const std::string& postType, Success success, Failure failure) {
  const std::string body = makeAES(msgbody, url);
  const std::string address =
      url + (contains(url, "?") ? "&" : "?") + "access_token=" + makeAccessToken();
  // The token has put a "?" into the address by now, so an address that came without a query can
  // match as well.
  const bool isLogin = contains(address, "/Login.aspx?");
  // Whatever screen asked, an answer that the session is gone ends the signed-in look at once.
  const std::uint64_t session = VTSessionManager::sharedInstance().sessionNumber();
  // The caller's `success` runs first and sees the answer while the session still stands. The
  // captured number goes along to the session manager, so a late answer is tied to the session
  // that asked, not to a newer one.
  Success answered = [success = std::move(success), session](const Operation& operation, const Data& answer) {
    if (success) success(operation, answer);
    if (!operation || operation->statusCode() != 200) return;
    const auto envelope = refusalEnvelope(answer);
    if (!envelope) return;
    // The key of a device the account no longer has proves nothing; one a later sign-in was given is
    // not this answer's to delete.
    if (session == VTSessionManager::sharedInstance().sessionNumber() && DeviceKey::saysDeviceRemoved(*envelope)) {
      DeviceKey::forget();
    }
    if (endsSession(*envelope)) VTSessionManager::sharedInstance().serverEndedSession(session, kSessionEndedText);
  };
  return prepare_url(NSURL_extentsion::cfn_URLWithString(address), body, postType, isLogin, std::move(answered),
                     std::move(failure));
}

std::size_t WebService::maxAnswerBytes(const std::string& url) {
  // Without "?" or "#" the search gives npos and substr keeps the whole address.
  const std::string_view path = std::string_view(url).substr(0, url.find_first_of("?#"));
  constexpr std::string_view kMessageList = "/api/bmr/get-message-list";
  const bool list =
      path.size() >= kMessageList.size() && path.substr(path.size() - kMessageList.size()) == kMessageList;
  return list ? kMaxMessageListBytes : kMaxAnswerBytes;
}

NSURLRequest WebService::makeRequest(const std::string& url, const std::string& msgbody, const std::string& postType,
                                     bool isLogin) {
  NSURLRequest request;
  request.url = url;
  request.maximumBodyLength = maxAnswerBytes(url);
  if (isLogin) request.timeoutInterval = 15;
  if (!msgbody.empty()) {
    request.method = "POST";
    request.headers.emplace_back("Content-Type",
                                 "application/" + (postType.empty() ? std::string("text") : postType) + ";charset=utf-8");
    request.body.assign(msgbody.begin(), msgbody.end());
  } else {
    request.method = "GET";
  }
  request.headers.emplace_back("x-charset", "utf-8");
  request.headers.emplace_back("Accept-Encoding", "gzip");
  return request;
}

void WebService::request_url(const std::optional<std::string>& url, const std::string& msgbody,
                             const std::string& postType, bool isLogin, Success success, Failure failure) {
  prepare_url(url, msgbody, postType, isLogin, std::move(success), std::move(failure))();
}

std::function<void()> WebService::prepare_url(const std::optional<std::string>& url, const std::string& msgbody,
                                              const std::string& postType, bool isLogin, Success success,
                                              Failure failure) {
  if (!url || url->empty()) {
    NSURLRequest request;
    request.url = url.value_or("");
    // The failure callback gets an operation here too, with an empty response and no data.
    auto operation = std::make_shared<const HTTPRequestOperation>(request, NSHTTPURLResponse{}, Data{});
    // The failure waits for the returned function as a real request would, and goes through the
    // main queue, so the callback does not run inside the caller's own call.
    return [operation, failure = std::move(failure)] {
      DispatchQueue::main().async([operation, failure] {
        if (failure) failure(operation, NSError{NSError::NSURLErrorDomain, NSURLErrorBadURL, "unsupported URL"});
      });
    };
  }
  applyCertificateAuthority();
  NSURLRequest request = makeRequest(*url, msgbody, postType, isLogin);
  auto task = NSURLSession::sharedSession().suspendedDataTask(
      request, [request, success = std::move(success), failure = std::move(failure)](
                   const Data& data, const NSHTTPURLResponse& response, const std::optional<NSError>& error) {
        auto operation = std::make_shared<const HTTPRequestOperation>(request, response, data);
        // One branch runs: a network error comes before the status, and the status before success.
        // An empty callback is skipped.
        if (error) {
          if (failure) failure(operation, *error);
        } else if (response.statusCode < 200 || response.statusCode > 299) {
          if (failure) failure(operation, httpStatusError(response.statusCode));
        } else if (success) {
          success(operation, data);
        }
      });
  return [task] { task->resume(); };
}

std::string WebService::requestSync(const std::string& url, const Value& dic_rules) {
  // Adds a "?" of its own, so `url` must come without a query.
  const std::string text = sendSynchronously(url + "?access_token=" + makeAccessToken(), dic_rules);
  // Only the console line is masked; the caller gets the full text.
  ConsoleLog::write(ConsoleLog::maskSecrets(text));
  return text;
}

void WebService::setImUserRecordsReceiver(std::function<void(const Value& records)> receiver) {
  std::lock_guard<std::mutex> lock(receiverMutex());
  imUserRecordsReceiver() = std::move(receiver);
}

void WebService::syncGetImUserInfo(const Value& imUserIds) {
  if (!imUserIds.is_array() || imUserIds.empty()) return;
  DispatchQueue::global().async([imUserIds] {
    // One address, and so one token, serves all the parts.
    const std::string address = Bmr_Host() + "/api/bmr/get-im-user-info-v2?access_token=" + makeAccessToken();
    const Value userId = NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId);
    Value records = Value::array();
    // The server answers at most kMaxImUserIdsPerRequest ids a request and refuses a longer list
    // whole: a long list goes in parts, and a part that fails costs only its own names.
    for (std::size_t start = 0; start < imUserIds.size(); start += kMaxImUserIdsPerRequest) {
      // 1,200 ids go as 0-499, 500-999 and 1000-1199.
      const std::size_t end = std::min(imUserIds.size(), start + kMaxImUserIdsPerRequest);
      Value body = {{"im_user_id", Value(imUserIds.begin() + static_cast<std::ptrdiff_t>(start),
                                         imUserIds.begin() + static_cast<std::ptrdiff_t>(end))}};
      if (userId.is_string() || userId.is_number()) body["bmr_user_id"] = userId;
      const Value envelope = Utility::parseHttpResponse(sendSynchronously(address, body));
      Value part = Utility::imUserRecordsOf(envelope, body["im_user_id"]);
      for (Value& record : part) records.push_back(std::move(record));
    }
    // With nothing fetched, neither the receiver nor the cache is touched.
    if (records.empty()) return;
    std::function<void(const Value&)> receiver;
    {
      std::lock_guard<std::mutex> lock(receiverMutex());
      // Copied under the lock but called after it is released, so a receiver may itself set
      // another one without a deadlock.
      receiver = imUserRecordsReceiver();
    }
    if (receiver) {
      receiver(records);
    } else {
      Utility::saveUserForIM(records);
    }
  });
}
