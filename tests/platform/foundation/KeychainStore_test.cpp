/*
 * Checks a store of secrets addressed by service and account and kept in one JSON file under the
 * sandbox's Library folder. The tests write through static calls and read back as text, as bytes
 * or as lists of accounts. Some go round the store to the file itself, to look at its mode or
 * replace its content, so a read must reflect what the file holds at that moment.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/KeychainStore.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"
#include "tests/support/foundation/AppSandbox.h"

class KeychainStoreTest : public AppSandboxTest {};

TEST_F(KeychainStoreTest, ItemsAreKeptByServiceAndAccount) {
  const std::string service = KeychainStore::defaultService();
  EXPECT_EQ(service, "com.chengfan.office");
  EXPECT_FALSE(KeychainStore::passwordForService(service, "UDID").has_value());

  ASSERT_TRUE(KeychainStore::setPassword("0123456789abcdef0123456789abcdef", service, "UDID"));
  // The same account name under another service must be a separate item and leave the first
  // untouched.
  ASSERT_TRUE(KeychainStore::setPassword("other", "another.service", "UDID"));
  // A leading zero byte and 0xff show that the data is not cut at a terminator or treated as text.
  const Data secret = {0x00, 0x01, 0xff};
  ASSERT_TRUE(KeychainStore::setPasswordData(secret, service, "token"));

  EXPECT_EQ(KeychainStore::passwordForService(service, "UDID"), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(KeychainStore::passwordForService("another.service", "UDID"), "other");
  EXPECT_EQ(KeychainStore::passwordDataForService(service, "token"), secret);
  // Text and data are two views of one item: a password set as a string can be read as its bytes.
  EXPECT_EQ(KeychainStore::passwordDataForService(service, "UDID"),
            Values::dataFromString("0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(KeychainStore::accountsForService(service), (std::vector<std::string>{"UDID", "token"}));

  ASSERT_TRUE(KeychainStore::setPassword("replaced", service, "UDID"));
  EXPECT_EQ(KeychainStore::passwordForService(service, "UDID"), "replaced");

  EXPECT_TRUE(KeychainStore::deletePassword(service, "UDID"));
  // The second deletion finds nothing and says so with false.
  EXPECT_FALSE(KeychainStore::deletePassword(service, "UDID"));
  EXPECT_FALSE(KeychainStore::passwordForService(service, "UDID").has_value());
  // The comparison fixes the order too: "another.service" comes first although it was stored
  // second.
  EXPECT_EQ(KeychainStore::allAccounts(),
            (std::vector<std::pair<std::string, std::string>>{{"another.service", "UDID"}, {service, "token"}}));
}

TEST_F(KeychainStoreTest, TheFileIsTheUsersAloneAndOutlivesTheUserDefaults) {
  ASSERT_TRUE(KeychainStore::setPassword("secret", KeychainStore::defaultService(), "UDID"));
  EXPECT_EQ(KeychainStore::storePath(), sandbox.path("Library/keychain.json"));
  struct stat st {};
  ASSERT_EQ(::stat(KeychainStore::storePath().c_str(), &st), 0);
  // The mask drops the file-type bits from st_mode; 0600 leaves reading and writing to the owner
  // and nothing to group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  NSUserDefaults::standardUserDefaults().setBool(true, "UDIDKeyChainSaved");
  // Written now: the queued write would otherwise race the folder's removal.
  ASSERT_TRUE(NSUserDefaults::standardUserDefaults().synchronize());
  ASSERT_TRUE(NSFileManager::defaultManager().removeItemAtPath(sandbox.path("Library/Preferences")));
  // Drops the defaults held in memory; otherwise the flag could still be answered from there after
  // its folder is gone.
  NSUserDefaults::resetStandardUserDefaults();
  EXPECT_FALSE(NSUserDefaults::standardUserDefaults().boolForKey("UDIDKeyChainSaved"));
  EXPECT_EQ(KeychainStore::passwordForService(KeychainStore::defaultService(), "UDID"), "secret");
}

TEST_F(KeychainStoreTest, ADamagedFileCountsAsNoItems) {
  // Three depths of damage: text that is not JSON, items of the wrong type, and an item at the
  // right place whose 999 does not fit a byte.
  for (const std::string& junk : {std::string("garbage"), std::string(R"({"items": [1, 2]})"),
                                  std::string(R"({"items": {"svc": {"acct": {"data": [1, 999]}}}})")}) {
    ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(KeychainStore::storePath(), junk));
    EXPECT_FALSE(KeychainStore::passwordForService("svc", "acct").has_value()) << junk;
    // Damage must not block writing either: a new item replaces the junk, and the next round
    // damages the file again.
    ASSERT_TRUE(KeychainStore::setPassword("fresh", "svc", "acct"));
    EXPECT_EQ(KeychainStore::passwordForService("svc", "acct"), "fresh");
  }
}

TEST_F(KeychainStoreTest, WritersOnSeveralThreadsLoseNoItem) {
  for (int w = 0; w < 4; ++w) {
    // w is captured by value because the loop moves on before the block runs. Each writer has its
    // own service, so 4 times 25 items must remain; an update overwritten by another thread would
    // lower the count.
    DispatchQueue::global().async([w] {
      for (int i = 0; i < 25; ++i) {
        KeychainStore::setPassword(std::to_string(i), "svc" + std::to_string(w), "acct" + std::to_string(i));
      }
    });
  }
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(KeychainStore::allAccounts().size(), 100u);
  EXPECT_EQ(KeychainStore::passwordForService("svc3", "acct24"), "24");
}
