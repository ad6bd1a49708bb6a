#include "app/core/NSData_Vantrel.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

#include "app/core/Utf8Text.h"

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<std::array<unsigned char, 32>> keyBuffer(const Data& key) {
  const std::string_view text =
      Utf8Text::untilZero(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  if (!Utf8Text::isValid(text)) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &digestLength, EVP_md5(), nullptr) != 1 ||
      digestLength != 16) {
    return std::nullopt;
  }
  // Bytes 0-14 from the digest, then the whole digest again from byte 15, byte 31 left zero:
  // the layout every peer of this cipher uses.
  std::array<unsigned char, 32> buffer{};
  for (int i = 0; i < 15; ++i) buffer[i] = digest[i];
  for (int i = 0; i < 16; ++i) buffer[15 + i] = digest[i];
  return buffer;
}

std::optional<Data> runAES(const Data& input, const Data& key, const std::optional<Data>& iv, bool encrypt) {
  const auto buffer = keyBuffer(key);
  if (!buffer) return std::nullopt;
  unsigned char vector[16] = {};
  if (iv) {
    for (std::size_t i = 0; i < 16 && i < iv->size(); ++i) vector[i] = (*iv)[i];
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, buffer->data(), vector, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 1) != 1) {
    return std::nullopt;
  }
  Data output(input.size() + 16);
  int produced = 0;
  int last = 0;
  if (EVP_CipherUpdate(ctx.get(), output.data(), &produced, input.data(), static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), output.data() + produced, &last) != 1) {
    return std::nullopt;
  }
  output.resize(static_cast<std::size_t>(produced + last));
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
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0F]);
  }
  return text;
}

}  // namespace

namespace NSData_Vantrel {

std::optional<Data> AESEncryptData(const Data& plain, const Data& key, const std::optional<Data>& iv) {
  return runAES(plain, key, iv, true);
}

std::optional<Data> AESDecryptData(const Data& cipher, const Data& key, const std::optional<Data>& iv) {
  return runAES(cipher, key, iv, false);
}

Data dataWithBase64EncodedString(const std::string& text) { return initWithBase64EncodedString(text); }

Data initWithBase64EncodedString(const std::string& text) {
  Data bytes;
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
  if (pending == 2) {
    bytes.push_back(static_cast<std::uint8_t>(group >> 4));
  } else if (pending == 3) {
    bytes.push_back(static_cast<std::uint8_t>(group >> 10));
    bytes.push_back(static_cast<std::uint8_t>(group >> 2));
  }
  return bytes;
}

std::string base64Encoding(const Data& data) { return base64EncodingWithLineLength(data, 0); }

std::string base64EncodingWithLineLength(const Data& data, unsigned lineLength) {
  std::string text;
  text.reserve((data.size() + 2) / 3 * 4 + (lineLength ? data.size() / lineLength + 1 : 0));
  unsigned column = 0;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::size_t left = data.size() - i;
    const std::uint32_t group = (static_cast<std::uint32_t>(data[i]) << 16) |
                                (left > 1 ? static_cast<std::uint32_t>(data[i + 1]) << 8 : 0) |
                                (left > 2 ? static_cast<std::uint32_t>(data[i + 2]) : 0);
    text.push_back(kAlphabet[(group >> 18) & 0x3F]);
    text.push_back(kAlphabet[(group >> 12) & 0x3F]);
    text.push_back(left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=');
    text.push_back(left > 2 ? kAlphabet[group & 0x3F] : '=');
    if (lineLength > 0) {
      column += 4;
      if (column >= lineLength) {
        text.push_back('\n');
        column = 0;
      }
    }
  }
  return text;
}

std::string MD5(const Data& data) { return digestHex(data, EVP_md5()); }

std::string SHA1(const Data& data) { return digestHex(data, EVP_sha1()); }

}  // namespace NSData_Vantrel
