#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"

class HTTPRequestOperation;
struct NSError;
struct NSURLRequest;

// The single road to the app server: the body dictionary is extended with the common fields,
// written as JSON, enciphered with the app cipher and sent as Base64 with the constant access
// token. Exactly one completion runs, on the main queue; statuses 200-299 succeed.
class WebService final {
 public:
  using Operation = std::shared_ptr<const HTTPRequestOperation>;
  using Success = std::function<void(const Operation& operation, const Data& responseObject)>;
  using Failure = std::function<void(const Operation& operation, const NSError& error)>;

  // `msgbody` may be null (sent as the common fields alone); an empty post type means "text". An
  // answer that says the session is gone also tells the session manager, after `success` ran.
  static void request_server(const std::string& url, const Value& msgbody, const std::string& postType,
                             Success success, Failure failure);
  // The same request made now, so it carries the session the device holds now, and sent when the
  // returned function is called (once): for a request that must wait for another's answer.
  static std::function<void()> prepare_server(const std::string& url, const Value& msgbody,
                                              const std::string& postType, Success success, Failure failure);
  // A null URL (an invalid address) fails on the main queue. isLogin gives the 15-second time-out.
  static void request_url(const std::optional<std::string>& url, const std::string& msgbody,
                          const std::string& postType, bool isLogin, Success success, Failure failure);
  static std::function<void()> prepare_url(const std::optional<std::string>& url, const std::string& msgbody,
                                           const std::string& postType, bool isLogin, Success success,
                                           Failure failure);
  // The request request_url sends: POST with the headers in order, or GET for an empty body.
  static NSURLRequest makeRequest(const std::string& url, const std::string& msgbody, const std::string& postType,
                                  bool isLogin);

  static std::string makeAES(const Value& msgbody, const std::string& url);
  // The app server's refusal of a request whose session has ended (signed out elsewhere, the device
  // deleted, expired): a failure envelope with this text.
  static constexpr const char* kSessionEndedText = "当前账号登录状态已失效，请重新登录！";
  static bool saysSessionEnded(const Data& answer);
  // The app server refuses a request body longer than this.
  static constexpr std::size_t kMaxBodyBytes = 1 << 20;
  // No action's answer but the message list comes near this once decoded; a longer one fails the
  // request as the network would (NSURLErrorDataLengthExceedsMaximum), cut off while it arrives,
  // before the completion sees any of it.
  static constexpr std::size_t kMaxAnswerBytes = std::size_t{4} << 20;
  // The message list grows with the user's threads, one row each (the server's rows take about 370
  // bytes: 50,000 threads answer 18 MB); this lets through about 180,000 of them.
  static constexpr std::size_t kMaxMessageListBytes = std::size_t{64} << 20;
  // The bound of the answer to a request sent to `url`, by the action it names.
  static std::size_t maxAnswerBytes(const std::string& url);
  // Whether the body made for `url` is one the app server takes by its length.
  static bool fitsServer(const Value& msgbody, const std::string& url);
  static std::string makeAccessToken();
  // HMAC-SHA1, key first, as 40 lowercase hex digits.
  static std::string hmacSha1(const std::string& key, const std::string& text);

  // Blocks the calling thread (a global queue, never the main thread); "" when nothing came back.
  static std::string requestSync(const std::string& url, const Value& dic_rules);
  // Fetches IM user records on a global queue and hands them to the IM user cache.
  static void syncGetImUserInfo(const Value& imUserIds);
  static constexpr std::size_t kMaxImUserIdsPerRequest = 500;
  // Diverts fetched IM user records (tests); nullptr hands them to the IM user cache again.
  static void setImUserRecordsReceiver(std::function<void(const Value& records)> receiver);

  WebService() = delete;
};
