/*
 * Uploads one local file per call as a signed HTTP PUT and blocks until it is stored or given up.
 * putObject checks the arguments, opens the file and then runs a loop of attempts, each with its
 * own Attempt record, signature and header list. libcurl drives each transfer and calls the
 * callbacks here, which read the file and collect the answer through a pointer to that record. The
 * curl handle belongs to the thread and the share handle to the process, so neither is tied to a
 * client object.
 */
#include "platform/services/ObjectStorageClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/URLParts.h"
#include "platform/services/ObjectStorageSigner.h"

namespace {

// curl_global_init has to come before the other libcurl calls, and call_once holds racing threads
// until it has finished.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Connections, host names and TLS sessions kept from one upload to the next, whichever client or
// thread sends it: a picture's upload would otherwise pay for a new connection every time (a client is
// made afresh for each upload).
std::mutex g_shareLocks[CURL_LOCK_DATA_LAST];

// libcurl names the kind of shared data it is about to touch, and that number picks the mutex, so
// work on DNS entries does not wait for work on TLS sessions.
void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { g_shareLocks[data].lock(); }
void unlockShare(CURL*, curl_lock_data data, void*) { g_shareLocks[data].unlock(); }

CURLSH* sharedConnections() {
  // Built by the first caller. A failed curl_share_init stays null for the life of the process,
  // and uploads then run without the share.
  static CURLSH* share = [] {
    initCurlOnce();
    CURLSH* created = curl_share_init();
    if (!created) return created;
    // The lock functions go in before any data is shared, as libcurl calls them around its use of
    // that data.
    curl_share_setopt(created, CURLSHOPT_LOCKFUNC, &lockShare);
    curl_share_setopt(created, CURLSHOPT_UNLOCKFUNC, &unlockShare);
    curl_share_setopt(created, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(created, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(created, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return created;
  }();
  return share;
}

// One transfer handle per thread, kept and reset for each attempt: a new one (its buffers made and
// freed again) cost a small picture's upload about as much as its PUT on a kept connection.
class ThreadHandle {
 public:
  ~ThreadHandle() {
    if (easy_) curl_easy_cleanup(easy_);
  }
  CURL* take() {
    if (easy_) {
      // Reset clears the options of the previous attempt but keeps the handle's live connections
      // and caches, so every option must be set again after take().
      curl_easy_reset(easy_);
    } else {
      easy_ = curl_easy_init();
    }
    return easy_;
  }

 private:
  CURL* easy_ = nullptr;
};

CURL* threadHandle() {
  // Destroyed when its thread ends, which frees the curl handle. The pointer must not be passed to
  // another thread or kept past the next call, which resets it.
  thread_local ThreadHandle handle;
  return handle.take();
}

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// Escapes byte by byte, so a UTF-8 character becomes several escapes: a space (0x20) gives "%20",
// and "é" (0xC3 0xA9) gives "%C3%A9". The high four bits choose the first hex digit and the low
// four the second.
std::string encodePath(const std::string& key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would give a negative index into kHex.
  for (const unsigned char c : key) {
    if (isUnreserved(c) || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

bool hasControlCharacters(const std::string& text) {
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// unique_ptr does not call its deleter for a null pointer, so fclose never sees a failed fopen.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// State of one attempt, reached by the callbacks through their user pointer, so it must outlive
// curl_easy_perform. A new one per attempt starts the byte count, body and headers from nothing.
// The file is borrowed; putObject closes it.
struct Attempt {
  std::FILE* file = nullptr;
  std::int64_t expected = 0;
  std::int64_t sent = 0;
  const ObjectStoragePutRequest::Progress* progress = nullptr;
  std::string body;
  std::string eTag;
  std::string requestId;
};

std::size_t readBody(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* attempt = static_cast<Attempt*>(user);
  return std::fread(buffer, 1, size * count, attempt->file);
}

// A kept connection the server closed meanwhile is found out only as the body goes; libcurl then
// sends again on a new one, from the start of the file.
int seekBody(void* user, curl_off_t offset, int origin) {
  auto* attempt = static_cast<Attempt*>(user);
  // Only offsets from the start are served; for other origins libcurl is told that seeking is
  // impossible.
  if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  return std::fseek(attempt->file, static_cast<long>(offset), SEEK_SET) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* attempt = static_cast<Attempt*>(user);
  // Answers are short XML documents; a runaway body is cut, not kept.
  if (attempt->body.size() < 64 * 1024) attempt->body.append(data, size * count);
  // The full count is reported even when the data was dropped, because a smaller number would make
  // libcurl fail the transfer. The size is tested before appending, so the kept body can pass
  // 65536 bytes by part of one chunk.
  return size * count;
}

std::string trimmed(std::string text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// Called once per header line, which is not null-terminated, hence the explicit length. The status
// line has no colon and is skipped. Names are lowercased because HTTP header names ignore case;
// any name ending in "request-id" counts, whatever its prefix. An ETag keeps its quotes, as only
// surrounding white space is trimmed.
std::size_t readHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* attempt = static_cast<Attempt*>(user);
  const std::string line(data, size * count);
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string value = trimmed(line.substr(colon + 1));
    if (name == "etag") attempt->eTag = value;
    if (name.size() >= 10 && name.compare(name.size() - 10, 10, "request-id") == 0) attempt->requestId = value;
  }
  return size * count;
}

// libcurl reports a running total, often unchanged between calls, so only growth is passed on:
// from 1000 to 1500 the caller hears a delta of 500. A total that falls back during a resend stays
// silent until it passes the old mark. A new attempt counts from 0 again.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* attempt = static_cast<Attempt*>(user);
  if (uploaded > attempt->sent) {
    const std::int64_t delta = uploaded - attempt->sent;
    attempt->sent = uploaded;
    if (attempt->progress && *attempt->progress) (*attempt->progress)(delta, attempt->sent, attempt->expected);
  }
  // Any other value would abort the transfer.
  return 0;
}

// A plain text search, not a parser: it finds the first element without attributes and decodes no
// entities. For "<Code>NoSuchKey</Code>" the opening tag is at 0 with 6 characters and the closing
// one at 15, so 15 - 0 - 6 = 9 characters are returned. A missing tag gives "".
std::string xmlElement(const std::string& xml, const std::string& name) {
  const std::string open = "<" + name + ">";
  const auto begin = xml.find(open);
  if (begin == std::string::npos) return {};
  const auto end = xml.find("</" + name + ">", begin);
  if (end == std::string::npos) return {};
  return xml.substr(begin + open.size(), end - begin - open.size());
}

// With code "AccessDenied", message "no" and status 403 the text is "AccessDenied: no (HTTP status
// 403)"; an empty body with 503 gives "HTTP status 503". The error's code is the HTTP status
// itself.
NSError serverError(long status, const std::string& body) {
  const std::string code = xmlElement(body, "Code");
  const std::string message = xmlElement(body, "Message");
  std::string text = code.empty() ? "HTTP status " + std::to_string(status) : code;
  if (!message.empty()) text += ": " + message;
  if (!code.empty()) text += " (HTTP status " + std::to_string(status) + ")";
  return NSError{ObjectStorageServerErrorDomain, status, text};
}

// The listed failures come from the address, the certificates or the local file, so another
// attempt would meet them again. Everything else counts as passing trouble.
bool retryable(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_READ_ERROR:
      return false;
    default:
      return true;
  }
}

bool retryable(long status) { return status >= 500 || status == 408 || status == 429; }

}  // namespace

ObjectStorageClient::ObjectStorageClient(std::string endpoint, ObjectStorageCredential credential,
                                         ObjectStorageConfiguration configuration)
    : endpoint_(std::move(endpoint)), credential_(std::move(credential)), configuration_(std::move(configuration)) {}

// The key's slashes stay as path separators. In virtual-host style the bucket becomes part of the
// host name and is not escaped, which is why putObject refuses a bucket containing "/".
std::string ObjectStorageClient::requestURL(const std::string& bucket, const std::string& objectKey) const {
  const auto parts = URLParts::parse(endpoint_);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return {};
  const std::string port = parts->port.empty() ? "" : ":" + parts->port;
  if (configuration_.virtualHostStyle) {
    return parts->scheme + "://" + bucket + "." + parts->host + port + "/" + encodePath(objectKey);
  }
  return parts->scheme + "://" + parts->host + port + "/" + encodePath(bucket) + "/" + encodePath(objectKey);
}

// Refused arguments and unreadable files return before the loop, with attempts and statusCode
// still 0. After that each attempt overwrites the status, request id and error, so the result
// describes the last one.
ObjectStoragePutResult ObjectStorageClient::putObject(const ObjectStoragePutRequest& request) const {
  ObjectStoragePutResult result;
  const std::string url = requestURL(request.bucketName, request.objectKey);
  if (url.empty() || request.bucketName.empty() || request.objectKey.empty() ||
      hasControlCharacters(request.bucketName) || hasControlCharacters(request.objectKey) ||
      request.bucketName.find('/') != std::string::npos) {
    result.error = NSError{ObjectStorageClientErrorDomain, ObjectStorageClientErrorInvalidArgument,
                           "invalid endpoint, bucket or object key"};
    return result;
  }
  // These values are pasted into header lines, where a line break would begin another header.
  for (const std::string* field : {&request.contentType, &request.contentMd5, &request.contentEncoding,
                                   &request.contentDisposition}) {
    if (hasControlCharacters(*field)) {
      result.error = NSError{ObjectStorageClientErrorDomain, ObjectStorageClientErrorInvalidArgument,
                             "a header field holds a line break"};
      return result;
    }
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(request.uploadingFilePath.c_str(), "rb"));
  if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) {
    result.error = NSError{ObjectStorageClientErrorDomain, ObjectStorageClientErrorFileCantRead,
                           "cannot read the file to upload: " + request.uploadingFilePath};
    return result;
  }
  // The position at the end of the file is its size. It is taken once and announced by every
  // attempt.
  const long size = std::ftell(file.get());
  if (size < 0) {
    result.error = NSError{ObjectStorageClientErrorDomain, ObjectStorageClientErrorFileCantRead,
                           "cannot read the file to upload: " + request.uploadingFilePath};
    return result;
  }

  initCurlOnce();
  const auto authorities = NSURLSession::certificateAuthorities();
  // Built from the raw bucket and key, not from their percent-encoded form in the address.
  const std::string resource = ObjectStorageSigner::canonicalizedResource(request.bucketName, request.objectKey);
  // The default of 3 retries makes 4 attempts; a negative setting still makes one.
  const int attempts = 1 + std::max(0, configuration_.maxRetryCount);

  for (int attemptIndex = 0; attemptIndex < attempts; ++attemptIndex) {
    result.attempts = attemptIndex + 1;
    // The previous attempt left the position wherever its reading stopped.
    std::rewind(file.get());
    Attempt attempt;
    attempt.file = file.get();
    attempt.expected = size;
    attempt.progress = &request.uploadProgress;

    CURL* easy = threadHandle();
    if (!easy) {
      result.error = NSError{ObjectStorageClientErrorDomain, ObjectStorageClientErrorNetwork, "cannot start a transfer"};
      return result;
    }
    // Signed afresh per attempt: the date is part of what is signed.
    const std::string date = ObjectStorageSigner::httpDate(Clock::current().now());
    // The type, MD5 and date signed here must equal the headers sent below. An empty type or MD5
    // is signed as an empty line and its header left out; encoding and disposition are not signed.
    const std::string signature = ObjectStorageSigner::signature(
        credential_.accessKeySecret,
        ObjectStorageSigner::stringToSign("PUT", request.contentMd5, request.contentType, date, resource));
    curl_slist* headers = nullptr;
    auto add = [&headers](const std::string& line) { headers = curl_slist_append(headers, line.c_str()); };
    add("Date: " + date);
    add("Authorization: " +
        ObjectStorageSigner::authorization(configuration_.signatureScheme, credential_.accessKeyId, signature));
    if (!request.contentType.empty()) add("Content-Type: " + request.contentType);
    if (!request.contentMd5.empty()) add("Content-MD5: " + request.contentMd5);
    if (!request.contentEncoding.empty()) add("Content-Encoding: " + request.contentEncoding);
    if (!request.contentDisposition.empty()) add("Content-Disposition: " + request.contentDisposition);
    // A name with nothing after the colon removes libcurl's own header. Without this, larger
    // uploads could first wait for a "100 Continue" answer.
    add("Expect:");
    add("Accept:");

    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);  // the key is what was signed; no dot-segment folding
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    // A known size lets libcurl send a Content-Length.
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &readBody);
    curl_easy_setopt(easy, CURLOPT_READDATA, &attempt);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &seekBody);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &attempt);
    if (CURLSH* share = sharedConnections()) curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &attempt);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &readHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &attempt);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &attempt);
    // Progress is off by default in libcurl, and onProgress would not be called without this.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    // Keeps libcurl from using signals for timeouts, which do not suit a process with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A redirect is not followed: a 3xx status ends the put as a server error without a retry.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (authorities) {
      // NOCOPY makes libcurl read the caller's bytes, so `authorities` has to live through the
      // transfer; it is held outside the loop.
      curl_blob blob{const_cast<char*>(authorities->data()), authorities->size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    // Fractions are cut off and the floor is 1: 0.5 becomes 0, then 1. A zero would mean libcurl's
    // default connect timeout and no stall check at all.
    const long idleSeconds = std::max(1L, static_cast<long>(configuration_.timeoutIntervalForRequest));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, idleSeconds);
    // Together with the next option, this ends an attempt that stays below one byte per second for
    // idleSeconds.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    // Zero or less leaves the attempt without an overall limit.
    if (configuration_.timeoutIntervalForResource > 0) {
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(configuration_.timeoutIntervalForResource * 1000));
    }

    const CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // Nothing of this attempt is left pointing at it: the list, the buffer and the attempt go.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);

    result.statusCode = status;
    result.requestId = attempt.requestId;
    if (code != CURLE_OK) {
      // errorText holds the more specific message when libcurl wrote one; otherwise the general
      // text for the code is used.
      const std::string detail = errorText[0] ? errorText : curl_easy_strerror(code);
      result.error = NSError{ObjectStorageClientErrorDomain, ObjectStorageClientErrorNetwork, detail};
      if (!retryable(code)) return result;
      continue;
    }
    if (status >= 200 && status < 300) {
      // Clears the error an earlier failed attempt may have left, as succeeded() looks only at
      // that.
      result.error.reset();
      result.eTag = attempt.eTag;
      return result;
    }
    result.error = serverError(status, attempt.body);
    if (!retryable(status)) return result;
  }
  return result;
}
