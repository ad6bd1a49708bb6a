#include "server/Wire.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>

namespace cfserver {

std::string base64Encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  const auto valid = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  };
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      if (i + 2 < text.size()) return std::nullopt;
      ++padding;
    } else if (!valid(text[i]) || padding > 0) {
      return std::nullopt;
    }
  }
  if (padding > 2) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length) - padding);
  return out;
}

std::string hexOf(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

namespace {

// The peers' agreed layout: digest bytes 0-14, then all 16 digest bytes, then one zero byte.
void keyBuffer(std::string_view keyText, unsigned char (&key)[32]) {
  static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  unsigned char digest[16];
  unsigned int digestLength = 0;
  EVP_Digest(keyText.data(), keyText.size(), digest, &digestLength, md5, nullptr);
  std::fill(std::begin(key), std::end(key), 0);
  std::copy(digest, digest + 15, key);
  std::copy(digest, digest + 16, key + 15);
  OPENSSL_cleanse(digest, sizeof digest);
}

// Each thread keeps a context per direction, keyed for the last key text it met. Made afresh on
// every call, the algorithms were looked up again under OpenSSL's locks, where every worker queued,
// and a list of people, each phone enciphered, paid that per person.
class Ciphers {
 public:
  Ciphers() = default;
  Ciphers(const Ciphers&) = delete;
  Ciphers& operator=(const Ciphers&) = delete;
  ~Ciphers() {
    for (Direction& each : directions_) EVP_CIPHER_CTX_free(each.ctx);
  }

  // A context ready for new input under `keyText`, or null.
  EVP_CIPHER_CTX* ready(std::string_view keyText, bool encrypt) {
    static EVP_CIPHER* const aes = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
    Direction& it = directions_[encrypt ? 1 : 0];
    if (!aes || (!it.ctx && !(it.ctx = EVP_CIPHER_CTX_new()))) return nullptr;
    if (it.keyed && it.keyText == keyText) {
      // The key stays; only what the last call left behind (a failed padding, say) goes.
      return EVP_CipherInit_ex2(it.ctx, nullptr, nullptr, nullptr, encrypt ? 1 : 0, nullptr) == 1 ? it.ctx : nullptr;
    }
    unsigned char key[32];
    keyBuffer(keyText, key);
    it.keyed = EVP_CipherInit_ex2(it.ctx, aes, key, nullptr, encrypt ? 1 : 0, nullptr) == 1;
    OPENSSL_cleanse(key, sizeof key);
    it.keyText.assign(keyText);
    return it.keyed ? it.ctx : nullptr;
  }

 private:
  struct Direction {
    EVP_CIPHER_CTX* ctx = nullptr;
    std::string keyText;
    bool keyed = false;
  };
  Direction directions_[2];
};

std::optional<std::string> runCipher(std::string_view input, std::string_view keyText, bool encrypt) {
  thread_local Ciphers ciphers;
  EVP_CIPHER_CTX* ctx = ciphers.ready(keyText, encrypt);
  if (!ctx) return std::nullopt;
  std::string out(input.size() + 16, '\0');
  int produced = 0;
  int last = 0;
  auto* buffer = reinterpret_cast<unsigned char*>(out.data());
  const bool ok = EVP_CipherUpdate(ctx, buffer, &produced, reinterpret_cast<const unsigned char*>(input.data()),
                                   static_cast<int>(input.size())) == 1 &&
                  EVP_CipherFinal_ex(ctx, buffer + produced, &last) == 1;
  if (!ok) return std::nullopt;
  out.resize(static_cast<std::size_t>(produced + last));
  return out;
}

}  // namespace

std::string encipher(std::string_view plain, std::string_view keyText) {
  return base64Encode(runCipher(plain, keyText, true).value_or(std::string()));
}

std::optional<std::string> decipher(std::string_view base64, std::string_view keyText) {
  const auto cipher = base64Decode(base64);
  if (!cipher || cipher->empty() || cipher->size() % 16 != 0) return std::nullopt;
  return runCipher(*cipher, keyText, false);
}

std::string expectedAccessToken(const SharedSecrets& secrets) {
  const std::string message = secrets.clientId + "#" + secrets.appKeyText + "#" + secrets.stamp;
  unsigned char mac[EVP_MAX_MD_SIZE];
  std::size_t macLength = 0;
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, secrets.hmacKey.data(), secrets.hmacKey.size(),
                 reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, sizeof mac,
                 &macLength)) {
    return {};
  }
  const std::string joined =
      secrets.clientId + "." + hexOf({reinterpret_cast<const char*>(mac), macLength}) + "." + secrets.stamp;
  std::string token;
  for (const char c : base64Encode(joined)) {
    if (c == '+') {
      token += '-';
    } else if (c == '/') {
      token += '_';
    } else if (c == '=') {
      token += "''";
    } else {
      token += c;
    }
  }
  return token;
}

bool accessTokenValid(std::string_view token, const SharedSecrets& secrets) {
  // Every request carries the token: its HMAC is made once per thread and set of secrets, not per
  // request (each one fetches the algorithms under OpenSSL's locks).
  thread_local SharedSecrets madeFor;
  thread_local std::string expected;
  if (expected.empty() || secrets.appKeyText != madeFor.appKeyText || secrets.hmacKey != madeFor.hmacKey ||
      secrets.clientId != madeFor.clientId || secrets.stamp != madeFor.stamp) {
    expected = expectedAccessToken(secrets);
    madeFor = secrets;
  }
  return !expected.empty() && token.size() == expected.size() &&
         CRYPTO_memcmp(token.data(), expected.data(), expected.size()) == 0;
}

namespace {

// Containers nested deeper than this are refused before parsing, as the client's reader refuses them:
// the parsed value is later walked recursively (dumped, destroyed), one stack frame per level.
constexpr int kMaxNesting = 512;
// Values a body may hold, refused before parsing: a parsed value takes some 60-100 bytes where its
// text may take 2 ("{}"), so 1 MiB of text could become 26 MB. The body with the most values a client
// sends, 50 usage events, holds a few hundred and its pages' values; this leaves each worker at most
// about 1.5 MB of parsed values.
constexpr std::size_t kMaxValues = 16384;

bool shapeWithinLimits(std::string_view text) {
  int depth = 0;
  // Every value but the first follows a comma or a colon (a key counts as one too).
  std::size_t values = 1;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxNesting) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if ((c == ',' || c == ':') && ++values > kMaxValues) {
      return false;
    }
  }
  return true;
}

}  // namespace

ActionRequest parseActionRequest(std::string_view action, std::string_view accessToken, std::string_view rawBody,
                                 const SharedSecrets& secrets) {
  ActionRequest request;
  request.action = std::string(action);
  if (!accessTokenValid(accessToken, secrets)) {
    request.fault = ActionRequest::Fault::BadToken;
    return request;
  }
  if (rawBody.empty()) return request;
  const auto plain = decipher(rawBody, secrets.appKeyText);
  if (!plain) {
    request.fault = ActionRequest::Fault::BadBody;
    return request;
  }
  Json body = shapeWithinLimits(*plain) ? Json::parse(*plain, nullptr, false) : Json(Json::value_t::discarded);
  if (body.is_discarded()) {
    request.fault = ActionRequest::Fault::BadBody;
  } else if (!body.is_object()) {
    request.fault = ActionRequest::Fault::NotAnObject;
  } else {
    request.body = std::move(body);
  }
  return request;
}

Json done(Json fields) { return answer(1, "", std::move(fields)); }

Json answer(int code, std::string_view message, Json fields) {
  Json data = fields.is_object() ? std::move(fields) : Json::object();
  data["code"] = code;
  data["message"] = std::string(message);
  return Json{{"success", 1}, {"data", std::move(data)}};
}

Json failure(std::string_view message) { return Json{{"success", 0}, {"data", std::string(message)}}; }

}  // namespace cfserver
