/*
 * Derives and checks password hashes, digests short codes under a key, and draws random digits and
 * tokens, all through OpenSSL. A stored password carries its own cost parameters and salt, which
 * hashing writes and checking reads back, so both go through the same derivation. Nothing is kept
 * between calls. An OpenSSL failure is thrown to the caller, except while checking a password,
 * where it counts as a mismatch.
 */
#include "server/Passwords.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "server/Wire.h"

namespace cfserver {

namespace {

// Scrypt needs about 128 * N * r bytes: 128 * 16384 * 8 is 16 MiB a hash. New values apply to new
// hashes only, since stored ones name their own.
constexpr std::uint64_t kCostN = 1 << 14;
constexpr std::uint32_t kBlockR = 8;
constexpr std::uint32_t kParallelP = 1;
constexpr std::size_t kHashBytes = 32;

std::string scrypt(std::string_view password, std::string_view salt, std::uint64_t n, std::uint32_t r,
                   std::uint32_t p) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "SCRYPT", nullptr), &EVP_KDF_free);
  if (!kdf) throw std::runtime_error("scrypt is not available");
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()), &EVP_KDF_CTX_free);
  std::string pass(password);
  std::string saltCopy(salt);
  // These entries point at the locals above instead of copying them, so all of them must outlive
  // the derivation.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, pass.data(), pass.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltCopy.data(), saltCopy.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
      OSSL_PARAM_construct_end(),
  };
  std::string out(kHashBytes, '\0');
  const int ok = ctx && EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), out.size(), params);
  // Wiped before the result is looked at, so the password copy is cleared on failure too.
  OPENSSL_cleanse(pass.data(), pass.size());
  if (ok != 1) throw std::runtime_error("scrypt failed");
  return out;
}

// Empty parts are kept: "a$$b" gives three, and a text without the separator gives one.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string randomBytes(int count) {
  std::string bytes(static_cast<std::size_t>(count), '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return bytes;
}

}  // namespace

std::string hashPassword(std::string_view password) {
  const std::string salt = randomBytes(16);
  // Base64 has no '$', so splitting on it always gives back these six parts.
  return "scrypt$" + std::to_string(kCostN) + "$" + std::to_string(kBlockR) + "$" + std::to_string(kParallelP) + "$" +
         base64Encode(salt) + "$" + base64Encode(scrypt(password, salt, kCostN, kBlockR, kParallelP));
}

bool verifyPassword(std::string_view password, std::string_view stored) {
  const auto parts = split(stored, '$');
  if (parts.size() != 6 || parts[0] != "scrypt") return false;
  try {
    const std::uint64_t n = std::stoull(parts[1]);
    const auto r = static_cast<std::uint32_t>(std::stoul(parts[2]));
    const auto p = static_cast<std::uint32_t>(std::stoul(parts[3]));
    const auto salt = base64Decode(parts[4]);
    const auto expected = base64Decode(parts[5]);
    // The comparison below reads kHashBytes from both sides, so a shorter stored hash must stop
    // here.
    if (!salt || !expected || expected->size() != kHashBytes) return false;
    const std::string actual = scrypt(password, *salt, n, r, p);
    return CRYPTO_memcmp(actual.data(), expected->data(), kHashBytes) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

std::string digestCode(std::string_view key, std::string_view phone, std::string_view code) {
  // The separator keeps pairs apart: "12" with "34" and "123" with "4" would otherwise give the
  // same text.
  const std::string text = std::string(phone) + "#" + std::string(code);
  unsigned char digest[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                 reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, sizeof digest, &length)) {
    throw std::runtime_error("HMAC failed");
  }
  return hexOf({reinterpret_cast<const char*>(digest), length});
}

bool sameDigest(std::string_view a, std::string_view b) {
  // Sizes come first because the comparison reads a.size() bytes of both.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string randomDigits(int count) {
  std::string digits;
  // Rejected bytes leave a round short, so rounds repeat until count digits are there: 137 gives
  // '7', 252 gives none.
  while (static_cast<int>(digits.size()) < count) {
    for (const char byte : randomBytes(count)) {
      // 250 = 25 * 10: bytes above it would favour the low digits.
      const auto value = static_cast<unsigned char>(byte);
      if (value < 250 && static_cast<int>(digits.size()) < count) digits += static_cast<char>('0' + value % 10);
    }
  }
  return digits;
}

std::string randomToken(int bytes) { return hexOf(randomBytes(bytes)); }

}  // namespace cfserver
