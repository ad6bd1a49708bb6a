#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <array>

#include "app/core/AESCrypto.h"
#include "app/core/NSData_Vantrel.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/NSString_Vantrel.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }
std::string text(const Data& data) { return std::string(data.begin(), data.end()); }

// AES-256-ECB straight from the library, for comparing against the app cipher.
Data rawAES256ECB(const Data& plain, const unsigned char key[32]) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Data out(plain.size() + 16);
  int produced = 0;
  int last = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr);
  EVP_EncryptUpdate(ctx, out.data(), &produced, plain.data(), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + produced, &last);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(produced + last));
  return out;
}

// The key layout (MD5 bytes 0-14, then all 16, then a zero), built here apart from the app cipher.
std::array<unsigned char, 32> keyLayout(const std::string& keyText) {
  unsigned char digest[16];
  unsigned int length = 0;
  EVP_Digest(keyText.data(), keyText.size(), digest, &length, EVP_md5(), nullptr);
  std::array<unsigned char, 32> buffer{};
  for (int i = 0; i < 15; ++i) buffer[i] = digest[i];
  for (int i = 0; i < 16; ++i) buffer[15 + i] = digest[i];
  return buffer;
}

TEST(AppCipher, LengthsFollowPkcs7Padding) {
  const Data key = bytes("cfnDevKey01");
  for (const auto& [plainLength, cipherLength] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {1024, 1040}}) {
    const auto cipher = NSData_Vantrel::AESEncryptData(Data(plainLength, 'x'), key);
    ASSERT_TRUE(cipher) << plainLength;
    EXPECT_EQ(cipher->size(), cipherLength) << plainLength;
  }
  EXPECT_EQ(NSData_Vantrel::base64Encoding(*NSData_Vantrel::AESEncryptData({}, key)).size(), 24u);
}

TEST(AppCipher, KeyBufferIsDigestBytes0To14ThenTheWholeDigestAndAZero) {
  const std::string keyText = "密钥key2024";
  const auto buffer = keyLayout(keyText);
  const unsigned char* digest = buffer.data() + 15;

  const Data plain = bytes("{\"bmr_user_id\" : \"42\"}");
  EXPECT_EQ(NSData_Vantrel::AESEncryptData(plain, bytes(keyText)), rawAES256ECB(plain, buffer.data()));

  // Neither the digest doubled nor the digest as a 128-bit key gives these bytes.
  unsigned char doubled[32];
  for (int i = 0; i < 32; ++i) doubled[i] = digest[i % 16];
  EXPECT_NE(NSData_Vantrel::AESEncryptData(plain, bytes(keyText)), rawAES256ECB(plain, doubled));
}

TEST(AppCipher, TheVectorArgumentChangesNothing) {
  const Data plain = bytes("same bytes, with or without a vector");
  const Data key = bytes("cfnDevKey01");
  const auto without = NSData_Vantrel::AESEncryptData(plain, key);
  EXPECT_EQ(NSData_Vantrel::AESEncryptData(plain, key, Data(16, 0x5A)), without);
  EXPECT_EQ(NSData_Vantrel::AESEncryptData(plain, key, Data(3, 0x01)), without);
  EXPECT_EQ(AESCrypto::AESEncryptData(plain, key, Data(32, 0x7F)), without);
  EXPECT_EQ(AESCrypto::AESDecryptData(*without, key), plain);
}

TEST(AppCipher, DecryptionFailuresGiveNothing) {
  const Data key = bytes("cfnDevKey01");
  const Data cipher = *NSData_Vantrel::AESEncryptData(bytes("hello"), key);
  EXPECT_EQ(NSData_Vantrel::AESDecryptData(cipher, key), bytes("hello"));
  EXPECT_FALSE(NSData_Vantrel::AESDecryptData(Data(cipher.begin(), cipher.end() - 1), key));  // 15 bytes
  EXPECT_FALSE(NSData_Vantrel::AESDecryptData({}, key));
  // A wrong key shows through the padding (this pair of keys gives invalid padding).
  EXPECT_FALSE(NSData_Vantrel::AESDecryptData(cipher, bytes("anotherKey9")));
}

// Every call must use its own key and start from a clean block state, whatever the call before it
// left behind.
TEST(AppCipher, EachCallUsesItsOwnKeyWhateverTheCallBeforeLeft) {
  auto expected = [](const std::string& keyText, const Data& plain) {
    return rawAES256ECB(plain, keyLayout(keyText).data());
  };
  const Data plain = bytes("seventeen bytes!!");
  for (const std::string keyText : {"cfnDevKey01", "anotherKey9", "cfnDevKey01", "cfnDevKey01", ""}) {
    EXPECT_EQ(NSData_Vantrel::AESEncryptData(plain, bytes(keyText)), expected(keyText, plain)) << keyText;
  }
  // A refused key in between leaves the next call its own key, the empty key included (a context kept
  // with its key text once took the refusal's cleared text for the empty key and used the key before).
  EXPECT_FALSE(NSData_Vantrel::AESEncryptData(plain, Data{0xFF, 0xFE}));
  EXPECT_EQ(NSData_Vantrel::AESEncryptData(plain, bytes("anotherKey9")), expected("anotherKey9", plain));
  EXPECT_FALSE(NSData_Vantrel::AESEncryptData(plain, Data{0xFF, 0xFE}));
  const auto underEmptyKey = NSData_Vantrel::AESEncryptData(plain, {});
  ASSERT_TRUE(underEmptyKey);
  // The known answer: AES-256-ECB under MD5("") bytes 0-14, the whole digest, a zero.
  EXPECT_EQ(NSData_Vantrel::base64Encoding(*underEmptyKey), "1/+5dmIiHbub7TMrskXBnb4bxdXqCQc8CQUNM70uUpg=");

  // A failed decryption leaves bytes of a partial block or a bad padding behind; the next one with
  // the same key must not see them.
  const Data key = bytes("cfnDevKey01");
  const Data cipher = expected("cfnDevKey01", plain);
  EXPECT_FALSE(NSData_Vantrel::AESDecryptData(Data(cipher.begin(), cipher.begin() + 15), key));
  EXPECT_EQ(NSData_Vantrel::AESDecryptData(cipher, key), plain);
  EXPECT_FALSE(NSData_Vantrel::AESDecryptData(cipher, bytes("anotherKey9")));
  EXPECT_EQ(NSData_Vantrel::AESDecryptData(cipher, key), plain);
  // Encryption and decryption interleaved under one key.
  Data kept;
  ASSERT_TRUE(NSData_Vantrel::AESEncryptInto("abc", "cfnDevKey01", kept));
  EXPECT_EQ(NSData_Vantrel::AESDecryptData(kept, key), bytes("abc"));
  ASSERT_TRUE(NSData_Vantrel::AESEncryptInto("", "cfnDevKey01", kept));
  EXPECT_EQ(kept, expected("cfnDevKey01", {}));
}

TEST(AppCipher, KeysThatAreNotUtf8TextAreRefusedAndTextEndsAtAZeroByte) {
  EXPECT_FALSE(NSData_Vantrel::AESEncryptData(bytes("plain"), Data{0xFF, 0xFE, 0x41}));
  const Data withZero = {'a', 'b', 0, 'z'};
  EXPECT_EQ(NSData_Vantrel::AESEncryptData(bytes("plain"), withZero),
            NSData_Vantrel::AESEncryptData(bytes("plain"), bytes("ab")));
  // An absent key is the empty text.
  EXPECT_TRUE(NSData_Vantrel::AESEncryptData(bytes("plain"), {}));
}

TEST(Base64, DecodingSkipsForeignCharactersAndStopsAtTheFirstPadding) {
  const Data original = bytes("The road to the app server, in bytes: \x01\x02\xff");
  const std::string plainText = NSData_Vantrel::base64Encoding(original);
  std::string broken;
  for (std::size_t i = 0; i < plainText.size(); ++i) {
    broken += plainText[i];
    if (i % 10 == 9) broken += (i % 20 == 19) ? "\r\n" : "\n";
  }
  EXPECT_EQ(NSData_Vantrel::initWithBase64EncodedString(broken), original);
  EXPECT_EQ(NSData_Vantrel::initWithBase64EncodedString(" QUJD\tREVG "), bytes("ABCDEF"));

  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"QQ==", "A"}, {"QUI=", "AB"}, {"QUJD", "ABC"}, {"QQ==QUJD", "A"}, {"QUI=garbage", "AB"},
      {"QQ", "A"},   {"Q", ""},      {"", ""},        {"!!!!", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(NSData_Vantrel::dataWithBase64EncodedString(c.text)), c.bytes) << c.text;
    EXPECT_EQ(text(NSString_Vantrel::base64DecodedData(c.text)), c.bytes) << c.text;
  }
}

TEST(Base64, EncodingPadsAndBreaksLinesAfterTheGroupThatReachesTheLength) {
  EXPECT_EQ(NSData_Vantrel::base64Encoding(bytes("A")), "QQ==");
  EXPECT_EQ(NSData_Vantrel::base64Encoding(bytes("AB")), "QUI=");
  EXPECT_EQ(NSString_Vantrel::base64StringFromData(bytes("ABC")), "QUJD");
  EXPECT_EQ(NSString_Vantrel::base64String("中"), "5Lit");

  const std::string exactLine = NSData_Vantrel::base64EncodingWithLineLength(Data(57, 'a'), 76);  // 76 chars
  EXPECT_EQ(exactLine.size(), 77u);
  EXPECT_EQ(exactLine.back(), '\n');
  const std::string twoLines = NSData_Vantrel::base64EncodingWithLineLength(Data(60, 'a'), 76);
  EXPECT_EQ(twoLines.find('\n'), 76u);
  EXPECT_NE(twoLines.back(), '\n');
  // A length that is not a multiple of 4 lets a line run to the next group's end.
  EXPECT_EQ(NSData_Vantrel::base64EncodingWithLineLength(Data(9, 'a'), 5), "YWFhYWFh\nYWFh");
  EXPECT_EQ(NSData_Vantrel::base64EncodingWithLineLength(Data(6, 'a'), 0), "YWFhYWFh");
}

TEST(Digests, CoverEveryUtf8ByteAsLowercaseHex) {
  EXPECT_EQ(NSString_Vantrel::MD5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(NSString_Vantrel::SHA1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  const std::string chinese = "成范办公";
  EXPECT_EQ(NSString_Vantrel::MD5(chinese), NSData_Vantrel::MD5(bytes(chinese)));
  EXPECT_EQ(NSString_Vantrel::SHA1(chinese), NSData_Vantrel::SHA1(bytes(chinese)));
  EXPECT_NE(NSString_Vantrel::MD5(chinese), NSString_Vantrel::MD5("成范办"));
  EXPECT_EQ(NSString_Vantrel::SHA1(chinese).size(), 40u);
}

class AppKeyCipher : public AppSandboxTest {};

TEST_F(AppKeyCipher, TextsRoundTripUnderTheDeploymentKeyAndTheServerReadsThem) {
  const std::string plain = "{\"gesture\" : \"0124\", \"名字\" : \"张三\"}";
  const std::string cipher = NSString_VTCategory::aesEncry(plain);
  EXPECT_EQ(cipher.find('\n'), std::string::npos);
  EXPECT_EQ(NSString_VTCategory::aesDecry(cipher), plain);

  NSBundle::mainBundle().overrideDeployment({{"server", {{"app_key_text", "otherKey123"}}}});
  EXPECT_NE(NSString_VTCategory::aesEncry(plain), cipher);
}

TEST_F(AppKeyCipher, UndecryptableTextsGiveTheEmptyText) {
  EXPECT_EQ(NSString_VTCategory::aesDecry(""), "");
  EXPECT_EQ(NSString_VTCategory::aesDecry("not base64 at all"), "");
  EXPECT_EQ(NSString_VTCategory::aesDecry("QUJD"), "");  // 3 bytes
  // Bytes that decrypt but are not UTF-8 text.
  const Data key = bytes(NSBundle::mainBundle().deploymentString("server/app_key_text"));
  const auto cipher = NSData_Vantrel::AESEncryptData(Data{0xC3, 0x28}, key);
  EXPECT_EQ(NSString_VTCategory::aesDecry(NSData_Vantrel::base64Encoding(*cipher)), "");
}

TEST_F(AppKeyCipher, TripleDesGivesTheKnownAnswerAndRefusesShortAndNonTextKeys) {
  NSBundle::mainBundle().overrideDeployment({{"server", {{"des_iv", "cfn3des!"}}}});
  const std::string key = "0123456789abcdefghijklmnXYZ";  // only the first 24 bytes count
  const std::string cipher = NSString_Vantrel::TripleDES("手势 0124", NSString_Vantrel::kTripleDESEncrypt, key);
  // 3DES-CBC, PKCS#7, key "0123456789abcdefghijklmn", vector "cfn3des!", as another implementation gives it.
  EXPECT_EQ(cipher, "fEn9kJ2IFRqsjbCL2d5OGg==");
  EXPECT_EQ(NSString_Vantrel::TripleDES(cipher, NSString_Vantrel::kTripleDESDecrypt, key.substr(0, 24) + "!!"),
            "手势 0124");
  EXPECT_EQ(NSString_Vantrel::TripleDES("abc", NSString_Vantrel::kTripleDESEncrypt, "short key"), "");
  EXPECT_EQ(NSString_Vantrel::TripleDES("QUJD", NSString_Vantrel::kTripleDESDecrypt, key), "");
  // A key of 24 bytes or more that is not UTF-8 text is refused both ways.
  const std::string notText = key.substr(0, 23) + "\xFF";
  EXPECT_EQ(NSString_Vantrel::TripleDES("手势 0124", NSString_Vantrel::kTripleDESEncrypt, notText), "");
  EXPECT_EQ(NSString_Vantrel::TripleDES(cipher, NSString_Vantrel::kTripleDESDecrypt, notText), "");
}

TEST_F(AppKeyCipher, ThePlaceholdersProduceNothing) {
  EXPECT_FALSE(NSData_Vantrel::generateIv());
  const std::string path = sandbox.path("Documents/stored.bin");
  ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(path, std::string("stored bytes")));
  EXPECT_FALSE(NSData_Vantrel::dataWithUncompressedContentsOfFile(path));
  EXPECT_FALSE(NSData_Vantrel::dataWithUncompressedContentsOfFile(""));
}

}  // namespace
