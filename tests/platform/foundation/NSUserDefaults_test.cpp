/*
 * Exercises a key-value store backed by a single archive file in the sandbox's preferences
 * directory. Tests change values through one shared reference, drain the run loop or call
 * synchronize so the write lands, then reset the store or unarchive the file directly to see what
 * was really persisted. Setters take the value first and the key second. Batches postpone the
 * write, so the last tests compare the file's contents while one is open with those after it ends,
 * or after a forked process exits with one still open.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Value.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

std::string storeFile() { return Sandbox::preferences() + "/com.chengfan.office.defaults"; }

class NSUserDefaultsTest : public AppSandboxTest {
 protected:
  // Bound once and still used after resetStandardUserDefaults(), so these tests depend on a reset
  // reloading the same object rather than replacing it.
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
};

}  // namespace

TEST_F(NSUserDefaultsTest, ValuesOfEveryKindSurviveARestartOfTheStore) {
  // Zero bytes at the start and in the middle would cut the value short if it were ever handled as
  // a C string.
  const Data bytes = {0x00, 0xff, 0x10, 0x00, 0x7f};
  defaults.setString("13800000000", "BindPhone");
  defaults.setInteger(-42, "FailToLoadCount");
  defaults.setDouble(2.5, "html_font_size");
  defaults.setBool(true, "isLogin");
  defaults.setData(bytes, "avatar");
  defaults.setObject(Value{{"tenant_id", "t1"}, {"im", {{"enable", true}}}}, "UserInfo");
  // A null inside an array is an element and must come back; only a null passed as the whole value
  // deletes its key.
  defaults.setObject(Value::array({1, "two", nullptr}), "ud_events");

  // Written soon after the change, without an explicit synchronize.
  ASSERT_TRUE(sandbox.runUntilIdle());
  // Reading the archive directly bypasses the store, so a value still held only in memory cannot
  // make this pass.
  const auto onDisk = FastCoder::unarchiveObjectWithFile(storeFile());
  ASSERT_TRUE(onDisk.has_value());
  EXPECT_EQ(onDisk->value("BindPhone", ""), "13800000000");

  NSUserDefaults::resetStandardUserDefaults();
  EXPECT_EQ(defaults.stringForKey("BindPhone"), "13800000000");
  EXPECT_EQ(defaults.integerForKey("FailToLoadCount"), -42);
  EXPECT_DOUBLE_EQ(defaults.doubleForKey("html_font_size"), 2.5);
  EXPECT_TRUE(defaults.boolForKey("isLogin"));
  EXPECT_EQ(defaults.dataForKey("avatar"), bytes);
  EXPECT_EQ(defaults.dictionaryForKey("UserInfo")["im"]["enable"], true);
  EXPECT_EQ(defaults.arrayForKey("ud_events"), Value::array({1, "two", nullptr}));
}

TEST_F(NSUserDefaultsTest, ChangesNotYetWrittenAreKeptByARestart) {
  defaults.setString("v1", "EnterpriseCode");
  // The run loop has not been drained and synchronize was not called, so the reset itself has to
  // carry the pending change over.
  NSUserDefaults::resetStandardUserDefaults();  // before the writer had its turn
  EXPECT_EQ(defaults.stringForKey("EnterpriseCode"), "v1");
}

TEST_F(NSUserDefaultsTest, RemovalAndNullSettingDeleteTheKeyForGood) {
  defaults.setString("a", "gone1");
  defaults.setString("b", "gone2");
  defaults.setString("c", "kept");
  defaults.removeObjectForKey("gone1");
  defaults.setObject(Value(), "gone2");
  ASSERT_TRUE(defaults.synchronize());
  // Reloading after the write shows that the keys are gone from the file too, and not merely
  // hidden in memory.
  NSUserDefaults::resetStandardUserDefaults();
  EXPECT_FALSE(defaults.hasObjectForKey("gone1"));
  EXPECT_FALSE(defaults.hasObjectForKey("gone2"));
  EXPECT_EQ(defaults.dictionaryRepresentation(), (Value{{"kept", "c"}}));
}

TEST_F(NSUserDefaultsTest, RegisteredDefaultsSitUnderStoredValuesAndAreNotPersisted) {
  defaults.registerDefaults({{"UserDefaultsEnableHttps", true}, {"runtime_env", 3}});
  EXPECT_TRUE(defaults.boolForKey("UserDefaultsEnableHttps"));
  EXPECT_TRUE(defaults.hasObjectForKey("runtime_env"));

  defaults.setBool(false, "UserDefaultsEnableHttps");
  EXPECT_FALSE(defaults.boolForKey("UserDefaultsEnableHttps"));
  // Removal takes away only the stored false, which uncovers the registered true again.
  defaults.removeObjectForKey("UserDefaultsEnableHttps");
  EXPECT_TRUE(defaults.boolForKey("UserDefaultsEnableHttps"));

  defaults.setInteger(1, "runtime_env");
  ASSERT_TRUE(defaults.synchronize());
  // Registered values answer the readers but stay out of this dictionary: UserDefaultsEnableHttps
  // still reads as true here, yet only the stored runtime_env is listed.
  EXPECT_EQ(defaults.dictionaryRepresentation(), (Value{{"runtime_env", 1}}));
  const auto onDisk = FastCoder::unarchiveObjectWithFile(storeFile());
  ASSERT_TRUE(onDisk.has_value());
  EXPECT_EQ(*onDisk, (Value{{"runtime_env", 1}}));

  NSUserDefaults::resetStandardUserDefaults();
  // Registrations live in memory only, so they have to be made again after each restart, while the
  // stored 1 comes back from the file.
  EXPECT_FALSE(defaults.hasObjectForKey("UserDefaultsEnableHttps"));
  EXPECT_EQ(defaults.integerForKey("runtime_env"), 1);
}

TEST_F(NSUserDefaultsTest, TypedReadersConvertAsThePlatformDoes) {
  // One stored value with the answer expected from each of the four scalar readers.
  struct Case {
    Value stored;
    std::string text;
    long long integer;
    double real;
    bool truth;
  };
  // Numbers are read from the front of a string, so "12abc" gives 12 and "  -7" gives -7, while a
  // string with no leading number gives 0. Truth is judged separately: "YES" is true although its
  // integer is 0. The real number 2.5 truncates to 2, and containers give the empty string, zero
  // and false.
  const Case cases[] = {
      {"12abc", "12abc", 12, 12.0, true},
      {"  -7", "  -7", -7, -7.0, true},
      {"YES", "YES", 0, 0.0, true},
      {"true", "true", 0, 0.0, true},
      {"no", "no", 0, 0.0, false},
      {"0", "0", 0, 0.0, false},
      {"", "", 0, 0.0, false},
      {12, "12", 12, 12.0, true},
      {2.5, "2.5", 2, 2.5, true},
      {0, "0", 0, 0.0, false},
      {true, "1", 1, 1.0, true},
      {false, "0", 0, 0.0, false},
      {Value{{"k", 1}}, "", 0, 0.0, false},
      {Value::array({1}), "", 0, 0.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    defaults.setObject(c.stored, "key");
    EXPECT_EQ(defaults.stringForKey("key"), c.text);
    EXPECT_EQ(defaults.integerForKey("key"), c.integer);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("key"), c.real);
    EXPECT_EQ(defaults.boolForKey("key"), c.truth);
  }
  // Wrong kinds give the neutral answer.
  defaults.setString("text", "key");
  EXPECT_TRUE(defaults.dictionaryForKey("key").is_null());
  EXPECT_TRUE(defaults.arrayForKey("key").is_null());
  EXPECT_TRUE(defaults.dataForKey("key").empty());
  EXPECT_TRUE(defaults.objectForKey("missing").is_null());
  EXPECT_EQ(defaults.stringForKey("missing"), "");
}

TEST_F(NSUserDefaultsTest, ConcurrentSettersFromSeveralWorkersLoseNothing) {
  constexpr int kWorkers = 8;
  constexpr int kKeysEach = 200;
  std::atomic<int> reads{0};
  for (int w = 0; w < kWorkers; ++w) {
    // The worker number is captured by value because the loop variable moves on while tasks run;
    // the counter can be shared by reference because the drain below waits for them.
    DispatchQueue::global().async([&, w] {
      for (int i = 0; i < kKeysEach; ++i) {
        const std::string key = "w" + std::to_string(w) + "_" + std::to_string(i);
        // Each worker writes fewer than 1000 values, so w * 1000 + i is unique: worker 7 ends at
        // 7199, and a value landing under the wrong key would be noticed.
        defaults.setInteger(w * 1000 + i, key);
        if (defaults.integerForKey(key) == w * 1000 + i) ++reads;
      }
    });
  }
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(reads.load(), kWorkers * kKeysEach);

  NSUserDefaults::resetStandardUserDefaults();
  // The exact count, 8 * 200 = 1600, also requires the store to have been empty when the test
  // began.
  EXPECT_EQ(defaults.dictionaryRepresentation().size(), static_cast<std::size_t>(kWorkers * kKeysEach));
  for (int w = 0; w < kWorkers; ++w) {
    for (int i = 0; i < kKeysEach; ++i) {
      ASSERT_EQ(defaults.integerForKey("w" + std::to_string(w) + "_" + std::to_string(i)), w * 1000 + i);
    }
  }
}

TEST_F(NSUserDefaultsTest, ADamagedFileReadsAsAnEmptyStoreAndIsReplacedByTheNextWrite) {
  for (const std::string& junk : {std::string("not a store"), std::string(), std::string("CFAR\x01\xff", 6)}) {
    SCOPED_TRACE(junk);
    ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(storeFile(), junk));
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
    // From the second round on, the previous round left isLogin set to true, so this also shows
    // that a reset drops old values instead of falling back on them when the file is unreadable.
    EXPECT_FALSE(defaults.hasObjectForKey("isLogin"));

    defaults.setBool(true, "isLogin");
    ASSERT_TRUE(defaults.synchronize());
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(defaults.boolForKey("isLogin"));
  }
}

// A batch's changes and synchronisations reach the file as one write when it ends; nothing is lost
// when the store restarts or the process ends while one is open.
TEST_F(NSUserDefaultsTest, ABatchHoldsWritesBackUntilItEndsAndThenWritesEverything) {
  defaults.setString("before", "kept");
  // Puts a valid file on disk first, so the check inside the batch can tell a held write from a
  // file that does not exist.
  ASSERT_TRUE(defaults.synchronize());
  {
    NSUserDefaults::Batch batch;
    defaults.setString("1.0", "RecentVersion");
    // Inside a batch, synchronize reports success although the file is left unchanged until the
    // batch ends.
    EXPECT_TRUE(defaults.synchronize());
    {
      // Batches nest: the end of the inner one must not write while the outer one is still open.
      NSUserDefaults::Batch inner;
      defaults.setDouble(5, "first_run");
    }
    // Gives any queued write its chance to run, so the missing keys below prove it was held back
    // and not just late.
    ASSERT_TRUE(sandbox.runUntilIdle());
    const auto held = FastCoder::unarchiveObjectWithFile(storeFile());
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(held->contains("RecentVersion")) << "written while the batch is open";
    EXPECT_FALSE(held->contains("first_run"));
  }
  ASSERT_TRUE(sandbox.runUntilIdle());
  const auto written = FastCoder::unarchiveObjectWithFile(storeFile());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->value("RecentVersion", ""), "1.0");
  EXPECT_EQ(written->value("first_run", 0.0), 5);
  EXPECT_EQ(written->value("kept", ""), "before");

  // Restarting the store inside a batch writes what it held.
  {
    NSUserDefaults::Batch batch;
    defaults.setString("v2", "EnterpriseCode");
    NSUserDefaults::resetStandardUserDefaults();
  }
  EXPECT_EQ(defaults.stringForKey("EnterpriseCode"), "v2");
}

TEST_F(NSUserDefaultsTest, AProcessEndingInsideABatchWritesWhatTheBatchHeld) {
  defaults.setString("parent", "owner");
  ASSERT_TRUE(defaults.synchronize());
  // The child has only this thread: a queued write still running elsewhere would hold the store's
  // lock in the child for good.
  ASSERT_TRUE(sandbox.runUntilIdle());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);
    // Allocated and never deleted, so no destructor closes the batch before the process exits.
    auto* batch = new NSUserDefaults::Batch();  // never ends: the process does first
    (void)batch;
    NSUserDefaults::standardUserDefaults().setString("1.0", "RecentVersion");
    NSUserDefaults::standardUserDefaults().synchronize();
    // std::exit runs exit handlers and static destructors, which _exit would skip, so the held
    // changes can still be written during shutdown.
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // If the child hangs, its 20-second alarm kills it by signal and this fails, rather than leaving
  // the parent waiting forever.
  ASSERT_TRUE(WIFEXITED(status));
  const auto written = FastCoder::unarchiveObjectWithFile(storeFile());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->value("RecentVersion", ""), "1.0");
  // The child inherited the parent's stored values through fork, and its write must keep them
  // beside its own.
  EXPECT_EQ(written->value("owner", ""), "parent");
}
