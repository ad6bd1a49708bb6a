#include "server/ObjectStore.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "server/Passwords.h"

namespace cfserver {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kMaxKeyPart = 200;

// The whole file, or nothing when it cannot be read (a folder, a file gone meanwhile): no stream
// that could throw.
std::optional<std::string> readWhole(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::string text;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return text;
}

// Keys are kept as paths, so a key cannot be another key's folder, nor lie below another key: such a
// key is refused as the hierarchical stores refuse it, a conflict with what is stored.
std::optional<ObjectStore::Result> conflict(const fs::path& bucket, const std::string& key) {
  std::error_code error;
  fs::path at = bucket;
  const fs::path relative(key);
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    at /= *part;
    const auto status = fs::symlink_status(at, error);
    if (error || status.type() == fs::file_type::not_found) return std::nullopt;
    const bool last = std::next(part) == relative.end();
    const bool folder = status.type() == fs::file_type::directory;
    if (last && folder) return ObjectStore::Result{409, "DirAlreadyExists"};
    if (!last && !folder) return ObjectStore::Result{409, "FileAlreadyExists"};
  }
  return std::nullopt;
}

}  // namespace

ObjectStore::ObjectStore(const Json& deployment, std::string root) : root_(std::move(root)) {
  const Json storage = deployment.value("object_storage", Json::object());
  scheme_ = storage.value("signature_scheme", std::string("CFOS"));
  const Json pairs = storage.value("key_pairs", Json::object());
  for (const auto& [name, pair] : pairs.items()) {
    if (pair.is_object() && pair.value("key_id", "") != "") secrets_[pair["key_id"]] = pair.value("key_secret", "");
  }
  const Json environments = storage.value("environments", Json::object());
  for (const auto& [name, environment] : environments.items()) {
    if (environment.is_object() && environment.value("bucket", "") != "") buckets_[environment["bucket"]] = true;
  }
}

bool ObjectStore::safeKey(const std::string& key) {
  if (key.empty() || key.size() > 1024) return false;
  std::size_t start = 0;
  for (;;) {
    const auto end = key.find('/', start);
    const std::string part = key.substr(start, end - start);
    // A part must fit a file name, with room for the name of the part being written. An empty part
    // inside the key is the client's: a page that gave no app code uploads to "0000/bmr/upload//<id>".
    const bool inner = start != 0 && end != std::string::npos;
    if ((part.empty() && !inner) || part == "." || part == ".." || part.size() > kMaxKeyPart) return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (const char c : key) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\') return false;
  }
  return true;
}

ObjectStore::Result ObjectStore::check(const Put& request) const {
  if (!buckets_.count(request.bucket)) return {404, "NoSuchBucket"};
  if (!safeKey(request.key)) return {400, "InvalidObjectName"};
  const std::string prefix = scheme_ + " ";
  const auto colon = request.authorization.rfind(':');
  if (request.authorization.rfind(prefix, 0) != 0 || colon == std::string::npos || colon < prefix.size()) {
    return {403, "AccessDenied"};
  }
  const auto secret = secrets_.find(request.authorization.substr(prefix.size(), colon - prefix.size()));
  if (secret == secrets_.end()) return {403, "InvalidAccessKeyId"};
  if (request.date.empty()) return {403, "AccessDenied"};
  const std::string stringToSign = "PUT\n" + request.contentMd5 + "\n" + request.contentType + "\n" + request.date +
                                   "\n/" + request.bucket + "/" + request.key;
  unsigned char mac[EVP_MAX_MD_SIZE];
  std::size_t macLength = 0;
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, secret->second.data(), secret->second.size(),
                 reinterpret_cast<const unsigned char*>(stringToSign.data()), stringToSign.size(), mac, sizeof mac,
                 &macLength)) {
    return {500, "InternalError"};
  }
  const std::string expected = base64Encode({reinterpret_cast<const char*>(mac), macLength});
  const std::string given = request.authorization.substr(colon + 1);
  if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), given.size()) != 0) {
    return {403, "SignatureDoesNotMatch"};
  }
  // The shared key is in every client: a signature proves little of who stores.
  if (budget_ && budget_->diskTight()) return {507, "InsufficientStorage"};
  return {};
}

ObjectStore::Result ObjectStore::put(const Put& request) const {
  if (Result refused = check(request); *refused.error) return refused;
  if (!request.contentMd5.empty()) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(request.body.data(), request.body.size(), digest, &length, EVP_md5(), nullptr);
    if (base64Encode({reinterpret_cast<const char*>(digest), length}) != request.contentMd5) return {400, "BadDigest"};
  }
  const fs::path bucket = fs::path(root_) / request.bucket;
  const fs::path target = bucket / request.key;
  // Checked again on a failure: another upload may have taken the place meanwhile.
  const auto fault = [&] { return conflict(bucket, request.key).value_or(Result{500, "InternalError"}); };
  if (auto taken = conflict(bucket, request.key)) return *taken;
  if (budget_) {
    switch (budget_->take(request.address, request.body.size())) {
      case StorageBudget::Refusal::None: break;
      case StorageBudget::Refusal::DiskTight: return {507, "InsufficientStorage"};
      default: return {503, "SlowDown"};
    }
  }
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  // Written beside the target and linked in place, so a reader never sees half an object; the link
  // fails when the key is taken, so nobody replaces an object another upload stored.
  const fs::path partial = target.string() + "." + randomToken(8) + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(request.body.data(), static_cast<std::streamsize>(request.body.size()));
    if (!out) {
      fs::remove(partial, error);
      return fault();
    }
  }
  const int linked = ::link(partial.c_str(), target.c_str());
  const int linkError = errno;
  fs::remove(partial, error);
  if (linked == 0) return {};
  if (linkError != EEXIST) return fault();
  // The same bytes again are a retry of an upload whose answer was lost.
  const auto existing = readWhole(target);
  if (!existing) return fault();
  if (*existing == request.body) return {};
  return {403, "AccessDenied"};
}

}  // namespace cfserver
