#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/core/NSData_Vantrel.h"
#include "platform/foundation/Value.h"
#include "server/Wire.h"

namespace {
namespace wire_test {

// What the client makes of a text under a key: the server's cipher must give the same, byte for byte.
std::string clientCipherText(const std::string& plain, const std::string& keyText) {
  Data cipher;
  if (!NSData_Vantrel::AESEncryptInto(plain, keyText, cipher)) return {};
  return NSData_Vantrel::base64Encoding(cipher);
}

// The server keeps each thread's cipher keyed between calls: answers must not depend on what the
// thread enciphered or failed to decipher before, under which key, nor on other threads.
TEST(Wire, TheCipherAnswersAsTheClientWhateverCameBeforeAndOnEveryThread) {
  const std::vector<std::string> keys = {"appKey0001", "otherKey001", ""};
  const std::vector<std::string> plains = {"", "a", std::string(15, 'b'), std::string(16, 'c'), std::string(17, 'd'),
                                           "{\"phone\":\"13800000000\",\"name\":\"张三\"}"};
  const auto check = [&] {
    for (const std::string& plain : plains) {
      for (const std::string& key : keys) {
        const std::string expected = clientCipherText(plain, key);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(cfserver::encipher(plain, key), expected) << key;
        EXPECT_EQ(cfserver::decipher(expected, key).value_or("<none>"), plain) << key;
        // Another key fails the padding, or at least does not give the text back.
        EXPECT_NE(cfserver::decipher(expected, key + "x").value_or("<none>"), plain) << key;
        EXPECT_FALSE(cfserver::decipher("AAAAAAAAAAAAAAAAAAAAAA==", key)) << "a block of zeros has no padding";
      }
    }
  };
  check();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(check);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace wire_test
}  // namespace
