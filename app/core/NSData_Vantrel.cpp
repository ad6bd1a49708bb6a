/*
 * Encrypts and decrypts bytes with AES-256-ECB through OpenSSL, converts Base64 both ways and
 * makes hexadecimal digests. Both directions of the cipher run through runAES, which asks
 * contextFor for a new context; that in turn takes its 32 key bytes from keyBuffer. A failure in
 * this chain travels up as an empty buffer, a null context, then false or nullopt. The fetched
 * cipher and digest objects are the only things kept between calls.
 */
#include "app/core/NSData_Vantrel.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <string>

#include "app/core/Utf8Text.h"

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Fetched once: an implicit fetch at every call searches the provider tables under a lock.
const EVP_CIPHER* aes256Ecb() {
  // The static is set once, even when several threads arrive together, and is never freed. A
  // failed fetch is kept as null too, which is why contextFor tests the result.
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
  return cipher;
}
const EVP_MD* md5() {
  static EVP_MD* const digest = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return digest;
}

std::string_view textOf(const Data& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::optional<std::array<unsigned char, 32>> keyBuffer(std::string_view key) {
  const std::string_view text = Utf8Text::untilZero(key);
  if (!Utf8Text::isValid(text) || !md5()) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  // The copying below reads 16 digest bytes, so another length must not get that far.
  if (EVP_Digest(text.data(), text.size(), digest, &digestLength, md5(), nullptr) != 1 || digestLength != 16) {
    return std::nullopt;
  }
  // Bytes 0-14 from the digest, then the whole digest again from byte 15, byte 31 left zero:
  // the layout every peer of this cipher uses.
  std::array<unsigned char, 32> buffer{};
  for (int i = 0; i < 15; ++i) buffer[i] = digest[i];
  // Byte 14 holds digest[14], byte 15 starts again with digest[0], and byte 30 holds digest[15].
  // Byte 31 is never written and keeps the zero from the initialisation. Any change here makes
  // existing cipher texts unreadable.
  for (int i = 0; i < 16; ++i) buffer[15 + i] = digest[i];
  // Unlike a plain memset on a buffer about to go out of scope, this call is not optimised away.
  OPENSSL_cleanse(digest, sizeof digest);
  return buffer;
}

// A context made for each call from the key text: no key or schedule outlives the call (a context
// kept between calls once answered an empty key with the previous one's schedule). ECB makes no use
// of a vector, so none is handed to the library.
CipherCtx contextFor(std::string_view key, bool encrypt) {
  auto buffer = keyBuffer(key);
  if (!buffer || !aes256Ecb()) return CipherCtx(nullptr, &EVP_CIPHER_CTX_free);
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (ctx && (EVP_CipherInit_ex2(ctx.get(), aes256Ecb(), buffer->data(), nullptr, encrypt ? 1 : 0, nullptr) != 1 ||
              EVP_CIPHER_CTX_set_padding(ctx.get(), 1) != 1)) {
    ctx.reset();
  }
  // The context has its own key schedule by now, so the raw key can be wiped whether the
  // initialisation worked or not.
  OPENSSL_cleanse(buffer->data(), buffer->size());
  return ctx;
}

bool runAES(const std::uint8_t* input, std::size_t size, std::string_view key, bool encrypt, Data& output) {
  // OpenSSL takes lengths as int. Leaving 16 spare keeps both the input length and the padded
  // output length within that range.
  if (size > static_cast<std::size_t>(INT_MAX) - 16) return false;
  const CipherCtx ctx = contextFor(key, encrypt);
  if (!ctx) return false;
  // PKCS#7 adds 1 to 16 bytes: 5 bytes become 16, and 16 become 32. The returns above leave the
  // caller's output as it was; from here on a failure empties it.
  output.resize(size + 16);
  int produced = 0;
  int last = 0;
  // The update writes the blocks it can finish, and the final call writes the last one right
  // behind them. On decryption the final call also checks the padding, so a wrong key or a cut
  // text usually shows only there, after some output has been written.
  if (EVP_CipherUpdate(ctx.get(), output.data(), &produced, input, static_cast<int>(size)) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), output.data() + produced, &last) != 1) {
    output.clear();
    return false;
  }
  // Cuts the spare room off: 5 plain bytes get a buffer of 21, of which 0 + 16 are used.
  output.resize(static_cast<std::size_t>(produced + last));
  return true;
}

std::optional<Data> runAES(const Data& input, const Data& key, bool encrypt) {
  Data output;
  if (!runAES(input.data(), input.size(), textOf(key), encrypt, output)) return std::nullopt;
  return output;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string digestHex(const Data& data, const EVP_MD* md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of the byte comes first, so 0xA7 gives "a7".
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0F]);
  }
  return text;
}

}  // namespace

namespace NSData_Vantrel {

std::optional<Data> AESEncryptData(const Data& plain, const Data& key, const std::optional<Data>&) {
  return runAES(plain, key, true);
}

std::optional<Data> AESDecryptData(const Data& cipher, const Data& key, const std::optional<Data>&) {
  return runAES(cipher, key, false);
}

bool AESEncryptInto(std::string_view plain, std::string_view keyText, Data& cipher) {
  return runAES(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), keyText, true, cipher);
}

Data dataWithBase64EncodedString(const std::string& text) { return initWithBase64EncodedString(text); }

Data initWithBase64EncodedString(const std::string& text) {
  Data bytes;
  // Four characters carry three bytes, and an unfinished group at most two more: 7 characters need
  // 1 * 3 + 2 = 5.
  bytes.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t group = 0;
  int pending = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '=') break;
    const int value = sextet(c);
    if (value < 0) continue;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++pending == 4) {
      bytes.push_back(static_cast<std::uint8_t>(group >> 16));
      bytes.push_back(static_cast<std::uint8_t>(group >> 8));
      bytes.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      pending = 0;
    }
  }
  // Two characters left over carry 12 bits: one byte and 4 bits to drop. "QQ" is 16 and 16, so the
  // group is 1040, and 1040 >> 4 is 65, the letter A. Three characters carry 18 bits: two bytes
  // and 2 bits to drop. A single one holds too few bits for a byte and gives nothing.
  if (pending == 2) {
    bytes.push_back(static_cast<std::uint8_t>(group >> 4));
  } else if (pending == 3) {
    bytes.push_back(static_cast<std::uint8_t>(group >> 10));
    bytes.push_back(static_cast<std::uint8_t>(group >> 2));
  }
  return bytes;
}

std::string base64Encoding(std::span<const std::uint8_t> data) {
  std::string text((data.size() + 2) / 3 * 4, '\0');
  // The library's block encoder writes whole groups and a closing zero, which the string's own
  // terminator slot takes; chunks of whole groups keep each length within an int.
  constexpr std::size_t kChunk = 3 << 20;
  auto* out = reinterpret_cast<unsigned char*>(text.data());
  // The chunk size is a multiple of 3, so "=" can appear only at the end of the last chunk. The
  // returned count leaves out the closing zero, so the next chunk starts on top of it.
  for (std::size_t i = 0; i < data.size(); i += kChunk) {
    const std::size_t length = std::min(kChunk, data.size() - i);
    out += EVP_EncodeBlock(out, data.data() + i, static_cast<int>(length));
  }
  return text;
}

std::string base64EncodingWithLineLength(std::span<const std::uint8_t> data, unsigned lineLength) {
  if (lineLength == 0) return base64Encoding(data);
  const std::size_t groups = (data.size() + 2) / 3;
  // Rounded up to whole groups, as a break never splits one: a length of 76 gives 19 groups, and
  // 10 gives 3, a line of 12 characters.
  const std::size_t groupsPerLine = (static_cast<std::size_t>(lineLength) + 3) / 4;
  // One place for each full line's break, the last line included when it is full: 38 groups at 19
  // a line take 152 + 2 characters.
  std::string text(groups * 4 + groups / groupsPerLine, '\0');
  char* out = text.data();
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t i = g * 3;
    const std::size_t left = data.size() - i;
    const std::uint32_t group = (static_cast<std::uint32_t>(data[i]) << 16) |
                                (left > 1 ? static_cast<std::uint32_t>(data[i + 1]) << 8 : 0) |
                                (left > 2 ? static_cast<std::uint32_t>(data[i + 2]) : 0);
    *out++ = kAlphabet[(group >> 18) & 0x3F];
    *out++ = kAlphabet[(group >> 12) & 0x3F];
    *out++ = left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    *out++ = left > 2 ? kAlphabet[group & 0x3F] : '=';
    // The counter grows by 4 a group and breaks once it reaches the length.
    if ((g + 1) % groupsPerLine == 0) *out++ = '\n';
  }
  return text;
}

std::string MD5(const Data& data) { return digestHex(data, EVP_md5()); }

std::string SHA1(const Data& data) { return digestHex(data, EVP_sha1()); }

std::optional<Data> generateIv() { return std::nullopt; }

std::optional<Data> dataWithUncompressedContentsOfFile(const std::string&) { return std::nullopt; }

}  // namespace NSData_Vantrel
