/*
 * Carries one HTTP request through its hops on a single curl handle. A transfer is answered from
 * the cache or its handle is prepared for the loader to run; curl then hands headers and body
 * bytes to the callbacks, and the end of a hop either delivers the result or prepares the same
 * handle for a redirect. The caller's request stays as made while a second copy is rewritten from
 * hop to hop. Each outcome passes through one method that calls the finish callback a single time.
 * The extra certificate authority is process-wide state behind a mutex.
 */
#include "platform/foundation/URLTransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <type_traits>

#include "platform/foundation/HTTPHeaderFields.h"
#include "platform/foundation/NSHTTPCookie.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/NSURLCache.h"
#include "platform/foundation/URLParts.h"

namespace {

using namespace HTTPHeaderFields;

// followRedirect counts before it compares, so the sixteenth redirect is still followed and the
// seventeenth fails.
constexpr int kMaxRedirects = 16;
static_assert(std::is_same_v<curl_off_t, std::int64_t>, "the progress callback is declared with int64_t");

// Path and bundle are replaced together under the mutex. Readers take a shared pointer to the
// bundle, so a replacement leaves the text that running transfers hold untouched.
struct CAState {
  std::mutex mutex;
  std::string path;
  // The system's authorities followed by the extra one: curl takes a single bundle in memory.
  std::shared_ptr<const std::string> bundle;
};

// Allocated once and not destroyed, so a network thread still running while the process exits does
// not find it gone.
CAState& caState() {
  static auto* state = new CAState();
  return *state;
}

// A file that cannot be opened and an empty file both give an empty string; the caller cannot tell
// them apart.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A handle on which nothing was set reports the bundle path curl uses by default; the result is
// empty when curl has none.
std::string systemCABundlePath() {
  CURL* probe = curl_easy_init();
  if (!probe) return {};
  char* path = nullptr;
  curl_easy_getinfo(probe, CURLINFO_CAINFO, &path);
  std::string result = path ? path : "";
  curl_easy_cleanup(probe);
  return result;
}

// Several curl codes fold into one error here, and unlisted ones become NSURLErrorUnknown; hopDone
// adds curl's own message, which keeps the detail. The write error of a body over its bound has no
// case because hopDone deals with it first.
long errorCodeFor(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return NSURLErrorBadURL;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return NSURLErrorUnsupportedURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return NSURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
      return NSURLErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
      return NSURLErrorTimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
      return NSURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return NSURLErrorSecureConnectionFailed;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return NSURLErrorNetworkConnectionLost;
    case CURLE_BAD_CONTENT_ENCODING:
      return NSURLErrorCannotDecodeContentData;
    case CURLE_WEIRD_SERVER_REPLY:
      return NSURLErrorBadServerResponse;
    case CURLE_TOO_MANY_REDIRECTS:
      return NSURLErrorHTTPTooManyRedirects;
    default:
      return NSURLErrorUnknown;
  }
}

const char* descriptionFor(long code) {
  switch (code) {
    case NSURLErrorCancelled:
      return "cancelled";
    case NSURLErrorBadURL:
      return "bad URL";
    case NSURLErrorTimedOut:
      return "The request timed out.";
    case NSURLErrorUnsupportedURL:
      return "unsupported URL";
    case NSURLErrorCannotFindHost:
      return "A server with the specified hostname could not be found.";
    case NSURLErrorCannotConnectToHost:
      return "Could not connect to the server.";
    case NSURLErrorNetworkConnectionLost:
      return "The network connection was lost.";
    case NSURLErrorHTTPTooManyRedirects:
      return "too many HTTP redirects";
    case NSURLErrorResourceUnavailable:
      return "The requested resource couldn't be retrieved.";
    case NSURLErrorBadServerResponse:
      return "The server returned a bad response.";
    case NSURLErrorCannotDecodeContentData:
      return "The content could not be decoded.";
    case NSURLErrorDataLengthExceedsMaximum:
      return "resource exceeds maximum size";
    case NSURLErrorSecureConnectionFailed:
      return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case NSURLErrorServerCertificateUntrusted:
      return "The certificate for this server is invalid.";
    default:
      return "An unknown error occurred.";
  }
}

// A method follows the same token grammar as a header name, so the field check with an empty value
// serves for it.
bool isMethodToken(const std::string& method) { return isValidField(method, ""); }

// Removes each match, repeated headers included, whatever the case of the name.
void dropHeaders(NSURLRequest& request, std::initializer_list<const char*> names) {
  auto& headers = request.headers;
  headers.erase(std::remove_if(headers.begin(), headers.end(),
                               [&](const auto& header) {
                                 return std::any_of(names.begin(), names.end(), [&](const char* name) {
                                   return equalsIgnoringCase(header.first, name);
                                 });
                               }),
                headers.end());
}

}  // namespace

URLTransfer::URLTransfer(const NSURLRequest& request, Finish finish, Stores stores)
    : request_(request),
      hop_(request),
      finish_(std::move(finish)),
      stores_(stores),
      errorBuffer_(CURL_ERROR_SIZE + 1, '\0') {
  // Kept for the transfer's whole life: configureHop gives curl these bytes without a copy, on
  // redirect hops too.
  caBundle_ = certificateAuthorities();
  // The cookies of the moment the request is made, not of the moment the network thread sends it:
  // a request made just before the store is emptied (a sign-out's logoff) still carries its session.
  if (stores_ == Stores::Shared && !contains(request_.headers, "Cookie")) {
    madeWithCookies_ = NSHTTPCookie::requestHeaderFieldsWithCookies(
        NSHTTPCookieStorage::sharedHTTPCookieStorage().cookiesForURL(request_.url));
  }
}

// The handle goes first because it still points at the header list, which curl does not copy. It
// must have left the multi handle by now; the loader removes it there before dropping its
// reference.
URLTransfer::~URLTransfer() {
  if (easy_) curl_easy_cleanup(easy_);
  if (headerList_) curl_slist_free_all(headerList_);
}

// The detail goes in brackets after the fixed text: "invalid method" with NSURLErrorUnknown reads
// "An unknown error occurred. (invalid method)".
NSError URLTransfer::makeError(long code, const std::string& detail) {
  std::string text = descriptionFor(code);
  if (!detail.empty()) text += " (" + detail + ")";
  return NSError{NSError::NSURLErrorDomain, code, text};
}

// An empty path clears the extra authority, and later transfers go back to curl's default. The
// files are read before the lock is taken, so transfers being created meanwhile do not wait for
// the disk. Transfers that already exist keep the bundle they took.
void URLTransfer::setAdditionalCAFile(const std::string& path) {
  std::shared_ptr<const std::string> bundle;
  if (!path.empty()) {
    const std::string extra = readFile(path);
    if (extra.empty()) std::fprintf(stderr, "URL loading: cannot read the CA file %s\n", path.c_str());
    const std::string system = readFile(systemCABundlePath());
    // The line break between the two keeps the last line of the first PEM text from running into
    // the first line of the second.
    bundle = std::make_shared<const std::string>(system + "\n" + extra + "\n");
  }
  std::lock_guard lock(caState().mutex);
  caState().path = path;
  caState().bundle = std::move(bundle);
}

std::string URLTransfer::additionalCAFile() {
  std::lock_guard lock(caState().mutex);
  return caState().path;
}

std::shared_ptr<const std::string> URLTransfer::certificateAuthorities() {
  std::lock_guard lock(caState().mutex);
  return caState().bundle;
}

// An interval of zero or less counts as 60 seconds. The limit is on silence, not on the whole
// transfer: touch moves lastActivity_ forward, so a long download goes on as long as bytes keep
// arriving.
URLTransfer::SteadyTime URLTransfer::idleDeadline() const {
  const double seconds = request_.timeoutInterval > 0 ? request_.timeoutInterval : 60.0;
  return lastActivity_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(seconds));
}

// Wherever this returns false the finish callback has already run. The curl handle is created only
// after the cache had its chance, so handle() is null for a transfer answered from there, and the
// loader must look at the result before using it.
bool URLTransfer::begin() {
  const auto parts = URLParts::parse(request_.url);
  if (!parts) {
    fail(NSURLErrorBadURL);
    return false;
  }
  if (parts->scheme != "http" && parts->scheme != "https") {
    fail(NSURLErrorUnsupportedURL);
    return false;
  }
  // Other methods, and transfers without the shared stores, skip the cache. cache_ then stays
  // null, which also keeps hopDone from storing their answers.
  if (request_.method == "GET" && stores_ == Stores::Shared) {
    cache_ = NSURLCache::sharedURLCacheHandle();
    URLResult cached;
    bool hit = false;
    switch (request_.cachePolicy) {
      case NSURLRequestCachePolicy::UseProtocolCachePolicy:
        hit = cache_->freshCachedResponse(request_.url, &cached.response, &cached.body);
        break;
      case NSURLRequestCachePolicy::ReturnCacheDataElseLoad:
      case NSURLRequestCachePolicy::ReturnCacheDataDontLoad:
        hit = cache_->cachedResponse(request_.url, &cached.response, &cached.body);
        break;
      case NSURLRequestCachePolicy::ReloadIgnoringLocalCacheData:
        break;
    }
    if (hit) {
      complete(std::move(cached));
      return false;
    }
    // Ends a miss before a handle exists, so nothing is sent.
    if (request_.cachePolicy == NSURLRequestCachePolicy::ReturnCacheDataDontLoad) {
      fail(NSURLErrorResourceUnavailable);
      return false;
    }
  }
  easy_ = curl_easy_init();
  if (!easy_) {
    fail(NSURLErrorUnknown);
    return false;
  }
  return configureHop();
}

// Runs for the first hop and again for each redirect. False means the transfer has been completed
// with an error.
bool URLTransfer::configureHop() {
  if (!isMethodToken(hop_.method)) {
    complete({{}, {}, makeError(NSURLErrorUnknown, "invalid method")});
    return false;
  }
  // Clears every option, so a GET that follows a POST carries nothing over from it and all options
  // below are set anew. It comes before the list is freed because the handle still points at that
  // list.
  curl_easy_reset(easy_);
  if (headerList_) curl_slist_free_all(headerList_);
  headerList_ = nullptr;
  // Swapping with an empty value gives the memory back, and the new hop counts its body from zero
  // against the bound.
  Data().swap(body_);
  bodyTooLong_ = false;
  response_ = {};
  lastDown_ = lastUp_ = 0;
  // Each hop gets a full idle interval. Time spent waiting for a free connection counts against
  // it, since nothing touches the clock then.
  touch();

  curl_easy_setopt(easy_, CURLOPT_URL, hop_.url.c_str());
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for its time-outs, which would affect the whole multi-threaded
  // process.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  // The loader's collectFinished reads this pointer back to find the transfer that a finished
  // handle belongs to.
  curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
  // curl keeps the pointer and writes its message there, so the buffer must not be resized while
  // the handle lives.
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_.data());
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &URLTransfer::onHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &URLTransfer::onBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &URLTransfer::onProgress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  // curl calls the progress function only with this switched off. Sent bytes show up nowhere else,
  // so without it a long upload would run into the idle deadline.
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are ours: cookies and methods per hop
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  const double timeout = request_.timeoutInterval > 0 ? request_.timeoutInterval : 60.0;
  // The same interval as idleDeadline, in milliseconds: 2.5 seconds become 2500. Whichever limit
  // strikes first, the caller gets NSURLErrorTimedOut.
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000));
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (caBundle_) {
    curl_blob blob{const_cast<char*>(caBundle_->data()), caBundle_->size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &blob);
  }
  // Decode whatever encoding arrives; the Accept-Encoding header itself is the caller's. The
  // request's bound holds for the decoded bytes (onBody).
  curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");

  const std::string& method = hop_.method;
  if (method == "GET") {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else {
    // POST needs no name of its own, as the post fields below already select it; for other methods
    // the name replaces the one curl would send.
    if (method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
    // These three send a body even when it is empty, so the server sees a length of zero. A
    // DELETE, for instance, gets one only when it has bytes.
    if (method == "POST" || method == "PUT" || method == "PATCH" || !hop_.body.empty()) {
      // The explicit size lets a body contain zero bytes. curl does not copy the fields, so
      // hop_.body must stay unchanged until the hop ends; an empty body passes "" because a null
      // pointer would make curl ask a read callback for the data.
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop_.body.size()));
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS,
                       hop_.body.empty() ? "" : reinterpret_cast<const char*>(hop_.body.data()));
    }
  }

  auto append = [this](const std::string& line) {
    headerList_ = curl_slist_append(headerList_, line.c_str());
  };
  for (const auto& [name, value] : hop_.headers) {
    if (!isValidField(name, value)) {
      complete({{}, {}, makeError(NSURLErrorUnknown, "invalid header field " + name)});
      return false;
    }
    // "Name;" is curl's spelling of a header with an empty value.
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  // A Cookie header from the caller replaces the store's cookies instead of joining them. Once
  // followRedirect has dropped it on the way to another host, the store's cookies for the new
  // address are used.
  if (stores_ == Stores::Shared && !contains(hop_.headers, "Cookie")) {
    // A redirect's hop takes the store as it is then, with what the earlier hops' answers set.
    const auto fields = redirects_ == 0 ? madeWithCookies_
                                        : NSHTTPCookie::requestHeaderFieldsWithCookies(
                                              NSHTTPCookieStorage::sharedHTTPCookieStorage().cookiesForURL(hop_.url));
    for (const auto& [name, value] : fields) append(name + ": " + value);
  }
  // Headers curl would add on its own go out only when the caller set them.
  for (const char* own : {"Accept", "Expect", "Content-Type", "Accept-Encoding"}) {
    // A name with nothing after its colon tells curl to leave that header out, unlike the "Name;"
    // form above, which sends it empty.
    if (!contains(hop_.headers, own)) append(std::string(own) + ":");
  }
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
  return true;
}

// The loader has already taken the handle off the multi handle, so configureHop may reset it here
// and the loader adds it again on true.
bool URLTransfer::hopDone(int code) {
  if (finished_) return false;
  const auto result = static_cast<CURLcode>(code);
  // onBody refusing bytes reaches us as a plain write error; the flag tells it from other write
  // errors, which fall through to the general mapping.
  if (result == CURLE_WRITE_ERROR && bodyTooLong_) {
    complete({{}, {}, makeError(NSURLErrorDataLengthExceedsMaximum)});
    return false;
  }
  if (result != CURLE_OK) {
    const long mapped = errorCodeFor(result);
    complete({{}, {}, makeError(mapped, errorBuffer_.c_str())});
    return false;
  }
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  response_.statusCode = status;
  response_.url = hop_.url;

  // Comes before the redirect is followed, because configureHop reads the store for the next hop
  // and has to find the cookies this answer set.
  if (stores_ == Stores::Shared) {
    auto& cookies = NSHTTPCookieStorage::sharedHTTPCookieStorage();
    cookies.setCookies(NSHTTPCookie::cookiesWithResponseHeaderFields(response_.headers, hop_.url), hop_.url);
  }

  if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
    // False has two meanings: the transfer has failed, or the answer names no location. In the
    // second case the 3xx answer is delivered like any other.
    if (followRedirect(status)) return configureHop();
    if (finished_) return false;
  }
  if (cache_ && hop_.method == "GET" && NSURLCache::isCacheable(response_) &&
      lowercase(request_.valueForHTTPHeaderField("Cache-Control")).find("no-store") == std::string::npos) {
    // Must precede complete, which moves the body and response away. After a redirect the entry is
    // filed under the last hop's address, not the one first asked for.
    cache_->storeCachedResponse(hop_.url, response_, body_);
  }
  complete({std::move(body_), std::move(response_), std::nullopt});
  return false;
}

// Sets up the next hop like a browser: 303, and 301/302 after a POST, become a GET without a body;
// credentials the caller set stay with the host they were meant for.
bool URLTransfer::followRedirect(long status) {
  char* location = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location);
  if (!location || !*location) return false;
  const std::string next = location;
  const auto from = URLParts::parse(hop_.url);
  const auto to = URLParts::parse(next);
  if (!to || (to->scheme != "http" && to->scheme != "https")) {
    fail(NSURLErrorUnsupportedURL);
    return false;
  }
  if (++redirects_ > kMaxRedirects) {
    fail(NSURLErrorHTTPTooManyRedirects);
    return false;
  }
  // A 307 or 308 repeats method and body, and so does a 301 or 302 after a PUT. A HEAD stays a
  // HEAD even on a 303.
  const bool toGet =
      (status == 303 && hop_.method != "HEAD") || ((status == 301 || status == 302) && hop_.method == "POST");
  if (toGet) {
    hop_.method = "GET";
    hop_.body.clear();
    dropHeaders(hop_, {"Content-Type", "Content-Length"});
  }
  // A change of scheme or port on the same host counts as well. Ports compare as written, so ""
  // and "443" differ. The headers leave hop_ for good: a later redirect back to the first host
  // does not restore them.
  if (!from || from->host != to->host || from->port != to->port || from->scheme != to->scheme) {
    dropHeaders(hop_, {"Authorization", "Proxy-Authorization", "Cookie"});
  }
  hop_.url = next;
  return true;
}

void URLTransfer::fail(long code) {
  if (finished_) return;
  complete({{}, {}, makeError(code)});
}

void URLTransfer::complete(URLResult&& result) {
  if (finished_) return;
  // Set before the callback runs, so a fail() or complete() from inside it does nothing. Clearing
  // finish_ afterwards releases what the callback captured, even if the transfer itself is still
  // held.
  finished_ = true;
  if (finish_) finish_(std::move(result));
  finish_ = nullptr;
}

// curl passes one header line per call, without a terminating zero. The blank line that ends the
// headers matches no branch; any return value other than the full length would abort the transfer.
std::size_t URLTransfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<URLTransfer*>(self);
  const std::size_t length = size * count;
  transfer->touch();
  std::string line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  auto& headers = transfer->response_.headers;
  if (line.rfind("HTTP/", 0) == 0) {
    headers.clear();  // a new status line: an interim answer (100 Continue) came before
  } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    // A folded line continues the value before it: "X: a" followed by " b" becomes "a b".
    if (!headers.empty()) headers.back().second += " " + trim(line);
  } else if (const auto colon = line.find(':'); colon != std::string::npos) {
    headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
  }
  return length;
}

std::size_t URLTransfer::onBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<URLTransfer*>(self);
  const std::size_t length = size * count;
  transfer->touch();
  // body_ grows only within the bound, so the subtraction cannot wrap, while adding the lengths
  // could. With a bound of 10 and 8 bytes held, 2 more fit and 3 are refused.
  if (length > transfer->request_.maximumBodyLength - transfer->body_.size()) {
    // Any other count than `length` makes curl end the transfer with a write error.
    transfer->bodyTooLong_ = true;
    Data().swap(transfer->body_);
    return 0;
  }
  transfer->body_.insert(transfer->body_.end(), data, data + length);
  return length;
}

int URLTransfer::onProgress(void* self, std::int64_t, std::int64_t down, std::int64_t, std::int64_t up) {
  auto* transfer = static_cast<URLTransfer*>(self);
  // curl also calls this when nothing has moved. Only a changed count may touch the clock, or a
  // stalled transfer would stay alive; returning 0 lets it continue.
  if (down != transfer->lastDown_ || up != transfer->lastUp_) {
    transfer->lastDown_ = down;
    transfer->lastUp_ = up;
    transfer->touch();
  }
  return 0;
}
