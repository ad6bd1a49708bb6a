/*
 * Exercises two per-user stores: the tenant's cache of chat users and the file of recently
 * signed-in users. Chat records live twice, in user defaults under a key holding the tenant id and
 * in a memory copy that lookups read; a merge writes the first, reloads the second and then posts
 * a notification on the main thread. The fixtures count those notifications to learn when
 * background work is done, so a test must pump the run loop before it looks at results. Fetch
 * tests put a fake server behind the same path, and the recent-user tests read the archive file
 * directly.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>

#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/im/ImManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/FakeAppServer.h"

namespace {

Value record(const std::string& imUserId, const std::string& name) {
  return {{"name", name}, {"avatar", "http://a/" + imUserId}, {"imUserId", imUserId}, {"userId", "u" + imUserId}};
}

class ImUserCacheTest : public AppSandboxTest {
 protected:
  // The chat manager is shared by the whole process, so its memory copy is dropped here and again
  // in TearDown. The tenant id must be set before any merge or load, because the storage keys are
  // built from it.
  void SetUp() override {
    ImManager::sharedInstance().setArrImUsers(nullptr);
    VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", "t1"}});
    NSNotificationCenter::defaultCenter().addObserver(this, kNotifyImUserInfoChanged, [this](const NSNotification&) {
      EXPECT_TRUE(RunLoop::isMainThread());
      ++changes;
    });
  }
  void TearDown() override {
    // The observer's closure holds this fixture, so it has to go before the fixture is destroyed.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    ImManager::sharedInstance().setArrImUsers(nullptr);
  }

  // Merges and waits for the announcement of that merge.
  void merge(const Value& users) {
    // The count is taken before the merge starts, so an announcement that arrives quickly still
    // counts. Waiting for more than the old value lets the helper be used repeatedly in one test.
    const int before = changes;
    Utility::saveUserForIM(users);
    ASSERT_TRUE(sandbox.runUntil([&] { return changes > before; }));
  }

  Value stored(const std::string& tenant = "t1") const {
    return NSUserDefaults::standardUserDefaults().objectForKey(keyWithTenant(kImUsersKeyFormat, tenant));
  }
  // Null means the copy was never loaded, which differs from an empty array, a loaded copy without
  // users.
  Value memory() const {
    const auto users = ImManager::sharedInstance().arrImUsers();
    return users ? *users : Value();
  }
  // The tenant's cache as an earlier version left it, before its one-time clearing.
  void storeAsOlderVersion(const Value& users, const std::string& tenant = "t1") {
    NSUserDefaults::standardUserDefaults().setObject(users, keyWithTenant(kImUsersKeyFormat, tenant));
  }
  // Sets the flag that says this tenant's one-time clearing has already happened, so that a test's
  // own merges are the only thing changing the stored list.
  void markCleared(const std::string& tenant = "t1") {
    NSUserDefaults::standardUserDefaults().setString("1", keyWithTenant(kClearImUsersKeyFormat, tenant));
  }

  // Atomic, so the count stays well defined even if an announcement came on a worker thread, which
  // the observer would report as a failure.
  std::atomic<int> changes{0};
};

TEST_F(ImUserCacheTest, TheFirstMergeStoresTheRecordsAsGivenAndReloadsTheMemoryCopy) {
  markCleared();
  // Two records share the id "a". The first merge has nothing to compare with and does not remove
  // duplicates inside its own input.
  const Value users = Value::array({record("a", "甲"), record("a", "甲二"), record("b", "乙")});
  merge(users);
  EXPECT_EQ(stored(), users);
  EXPECT_EQ(memory(), users);
  EXPECT_EQ(changes, 1);
}

TEST_F(ImUserCacheTest, MergingReplacesRecordsWholeInPlaceAndAppendsNewOnes) {
  markCleared();
  merge(Value::array({record("a", "甲"), record("b", "乙"), record("c", "丙")}));

  const Value newB = {{"name", "乙乙"}, {"imUserId", "b"}};  // fewer fields: replaced whole
  // "b" is already stored and keeps its position, index 1, but loses its old avatar and userId.
  // "d" is matched against what was stored before this merge, so both of its records are appended.
  // The string and the number are no objects and are dropped, which leaves five entries.
  merge(Value::array({newB, record("d", "丁"), record("d", "丁二"), "not a record", 7}));
  EXPECT_EQ(stored(), Value::array({record("a", "甲"), newB, record("c", "丙"), record("d", "丁"), record("d", "丁二")}));

  // A single record counts as a one-element list.
  merge(record("c", "丙丙"));
  EXPECT_EQ(stored()[2], record("c", "丙丙"));
  EXPECT_EQ(stored().size(), 5u);
  EXPECT_EQ(memory(), stored());
}

TEST_F(ImUserCacheTest, EveryRecordSurvivesConcurrentMergesFromSeveralWorkers) {
  markCleared();
  // Even an empty merge is announced, so the workers start from a stored empty list and a settled
  // count.
  merge(Value::array());
  constexpr int kWorkers = 8;
  constexpr int kPerWorker = 25;
  const int before = changes;
  for (int worker = 0; worker < kWorkers; ++worker) {
    DispatchQueue::global().async([worker] {
      for (int i = 0; i < kPerWorker; ++i) {
        const std::string id = std::to_string(worker) + "-" + std::to_string(i);
        // Odd rounds pass a bare record and even rounds a one-element list, so both input forms
        // compete with each other.
        Utility::saveUserForIM(i % 2 ? record(id, "n" + id) : Value::array({record(id, "n" + id)}));
      }
    });
  }
  // Every merge announces itself exactly once: 8 workers with 25 records each must give 200
  // changes, none folded together.
  ASSERT_TRUE(sandbox.runUntil([&] { return changes - before == kWorkers * kPerWorker; }));
  ASSERT_TRUE(sandbox.runUntilIdle());

  const Value users = stored();
  // The ids, such as "3-7", are all different, so a merge that overwrote another's result would
  // leave fewer than 200 records.
  ASSERT_EQ(users.size(), static_cast<std::size_t>(kWorkers * kPerWorker));
  for (int worker = 0; worker < kWorkers; ++worker) {
    for (int i = 0; i < kPerWorker; ++i) {
      const std::string id = std::to_string(worker) + "-" + std::to_string(i);
      EXPECT_TRUE(Utility::getImUserInfoById(id)) << id;
    }
  }
  EXPECT_EQ(memory(), users);
}

TEST_F(ImUserCacheTest, EachTenantIsClearedOnceOnItsFirstLoad) {
  // The flag is not set here, so the first load empties the stored list and the memory copy, then
  // records the clearing. The key is spelled out below because a changed spelling would clear
  // every tenant once more.
  storeAsOlderVersion(Value::array({record("old", "旧")}));
  ImManager::sharedInstance().readImUserInfoCacheToMemory();
  EXPECT_EQ(stored(), Value::array());
  EXPECT_EQ(memory(), Value::array());
  EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey("ud_clear_im_users+v1+t1"), "1");

  merge(record("a", "甲"));
  // The second load finds the flag and keeps the merged record.
  ImManager::sharedInstance().readImUserInfoCacheToMemory();
  EXPECT_EQ(memory(), Value::array({record("a", "甲")}));

  // Another tenant has its own key and its own one-time clearing.
  VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", "t2"}});
  storeAsOlderVersion(Value::array({record("x", "X")}), "t2");
  ImManager::sharedInstance().readImUserInfoCacheToMemory();
  EXPECT_EQ(memory(), Value::array());
  // Clearing the second tenant must not touch the first one's list.
  EXPECT_EQ(stored("t1"), Value::array({record("a", "甲")}));

  // Nothing stored at all leaves the memory copy as it was.
  NSUserDefaults::standardUserDefaults().removeObjectForKey("ud_im_users+v2+t2");
  ImManager::sharedInstance().setArrImUsers(std::make_shared<const Value>(Value::array({record("m", "M")})));
  ImManager::sharedInstance().readImUserInfoCacheToMemory();
  EXPECT_EQ(memory(), Value::array({record("m", "M")}));
}

TEST_F(ImUserCacheTest, AMergeBeforeTheTenantsFirstLoadIsNotWipedByItsClearing) {
  storeAsOlderVersion(Value::array({record("old", "旧")}));
  merge(record("own", "我"));  // the own record at sign-in, before the loader ever ran
  // The old record is already gone, so the merge did the clearing itself before adding its own
  // record. It must also leave the flag set, otherwise the load below would wipe what was just
  // merged.
  EXPECT_EQ(stored(), Value::array({record("own", "我")}));
  ImManager::sharedInstance().readImUserInfoCacheToMemory();
  EXPECT_EQ(memory(), Value::array({record("own", "我")}));
}

TEST_F(ImUserCacheTest, LookupsReadTheMemoryCopyAndNeverMatchAnEmptyId) {
  EXPECT_FALSE(Utility::getImUserInfoById("a"));  // nothing loaded
  // The list holds a record whose id really is empty, an entry that is no object, and two records
  // for "a". A lookup must refuse the empty id although it would match, step over the junk, and
  // return the first "a".
  ImManager::sharedInstance().setArrImUsers(
      std::make_shared<const Value>(Value::array({record("", "无"), "junk", record("a", "甲"), record("a", "甲二")})));
  EXPECT_FALSE(Utility::getImUserInfoById(""));
  EXPECT_EQ(Utility::getImUserInfoById("a"), record("a", "甲"));
  EXPECT_FALSE(Utility::getImUserInfoById("z"));
}

// Adds a fake server that answers each requested id with a made-up user, so a test can tell from
// the texts which ids were asked for.
class ImUserFetchTest : public ImUserCacheTest {
 protected:
  void SetUp() override {
    ImUserCacheTest::SetUp();
    // The deployment must point at the fake server before the host address is read, since the next
    // line copies that address into the host used for requests.
    server.pointDeploymentHere();
    setBmr_Host(NSString_VTCategory::getHostAddress());
    NSUserDefaults::standardUserDefaults().setString("42", kUserDefaultsBmrUserId);
    server.on("get-im-user-info-v2", [](const FakeAppServer::Request& request) {
      Value users = Value::array();
      for (const Value& id : request.body["im_user_id"]) {
        const std::string text = id.get<std::string>();
        // The answer uses snake_case names such as im_user_id; the cache keeps them in camelCase,
        // which the merge test checks field by field.
        users.push_back({{"name", "名" + text}, {"avatar", ""}, {"im_user_id", text}, {"user_id", "u" + text},
                         {"bmr_user_id", "b" + text}});
      }
      return FakeAppServer::success({{"code", 1}, {"im_user_info", users}});
    });
  }
  FakeAppServer server;
};

TEST_F(ImUserFetchTest, OnlyIdsMissingFromTheMemoryCopyAreFetchedAndTheAnswerIsMerged) {
  markCleared();
  merge(Value::array({record("a", "甲")}));

  // "a" is known and asked for twice, so the request carries just "b" and "c", in the order given.
  Utility::requestImUserInfo(Value::array({"a", "b", "a", "c"}));
  // One change comes from the preparing merge and the second from the merged answer.
  ASSERT_TRUE(sandbox.runUntil([&] { return changes == 2; }));
  const auto request = server.lastRequest("get-im-user-info-v2");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->body["im_user_id"], Value::array({"b", "c"}));
  EXPECT_EQ(request->body["bmr_user_id"], "42");

  EXPECT_EQ(Utility::getImUserInfoById("b"),
            (Value{{"name", "名b"}, {"avatar", ""}, {"imUserId", "b"}, {"userId", "ub"}, {"bmrUserId", "bb"}}));
  EXPECT_TRUE(Utility::getImUserInfoById("c"));
}

TEST_F(ImUserFetchTest, NothingIsFetchedWhenEveryIdIsKnownOrTheCopyIsNotLoaded) {
  // While the copy is not loaded there is no telling which ids are missing, so nothing is
  // requested.
  Utility::requestImUserInfo(Value::array({"x"}));  // memory copy not loaded
  ASSERT_TRUE(sandbox.runUntilIdle());
  ImManager::sharedInstance().setArrImUsers(std::make_shared<const Value>(Value::array({record("a", "甲")})));
  Utility::requestImUserInfo(Value::array({"a", "a"}));
  Utility::requestImUserInfo(Value::array());
  // A bare string is not taken for a one-element list, although "b" is unknown.
  Utility::requestImUserInfo("b");
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(changes, 0);
}

TEST_F(ImUserFetchTest, ARefusedFetchLeavesTheCacheAlone) {
  markCleared();
  merge(Value::array({record("a", "甲")}));
  // Registering the same name again replaces the handler from SetUp.
  server.on("get-im-user-info-v2", [](const FakeAppServer::Request&) { return FakeAppServer::failure("no"); });
  Utility::requestImUserInfo(Value::array({"b"}));
  // Waiting for the request alone is too early, as the answer may still be on its way. Running
  // until idle lets it be handled before the checks that nothing changed.
  ASSERT_TRUE(sandbox.runUntil([&] { return server.requestCount() == 1; }));
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(stored(), Value::array({record("a", "甲")}));
  EXPECT_EQ(changes, 1);
}

// Works on the archive that remembers recent sign-ins, newest first. Each entry's environment
// number comes from the public host in force at the time of the update.
class RecentUsersTest : public AppSandboxTest {
 protected:
  std::string path() const { return Sandbox::documents() + "/custom_avatar.fast"; }
  // A file that is missing or cannot be decoded reads as null.
  Value entries() const { return FastCoder::unarchiveObjectWithFile(path()).value_or(Value()); }
  // Switch and host are set together with the same scheme, because a host is only recognised when
  // both agree.
  void usePublicHost(AppDeployment::Environment environment, bool https) {
    NSUserDefaults::standardUserDefaults().setBool(https, kUserDefaultsEnableHttps);
    setBmr_public_host((https ? "https://" : "http://") + AppDeployment::publicHost(environment));
  }
};

TEST_F(RecentUsersTest, TheSignedInUserMovesToTheFrontWithItsNewValues) {
  usePublicHost(AppDeployment::Environment::PreRelease, true);
  Utility::updateUserInfoCache({{"bmr_user_id", "1"}, {"name", "甲"}});
  Utility::updateUserInfoCache({{"bmr_user_id", "2"}, {"name", "乙"}});
  Utility::updateUserInfoCache({{"bmr_user_id", "3"}, {"name", "丙"}});
  usePublicHost(AppDeployment::Environment::Production, false);
  // Before this call the order is 3, 2, 1. User 2 moves to the front with the new name and
  // environment 1, while the entries for 3 and 1 keep the 2 they were saved with.
  Utility::updateUserInfoCache({{"bmr_user_id", "2"}, {"name", "乙二"}, {"phone", "138"}});

  const Value expected = Value::array({{{"bmr_user_id", "2"}, {"name", "乙二"}, {"phone", "138"}, {"environment", 1}},
                                       {{"bmr_user_id", "3"}, {"name", "丙"}, {"environment", 2}},
                                       {{"bmr_user_id", "1"}, {"name", "甲"}, {"environment", 2}}});
  EXPECT_EQ(entries(), expected);

  // Anything but an object is ignored and the file keeps its content.
  Utility::updateUserInfoCache("not a dictionary");
  EXPECT_EQ(entries(), expected);
}

TEST_F(RecentUsersTest, AnEntryKeepsOnlyWhatTheSignInScreensGreetWith) {
  usePublicHost(AppDeployment::Environment::Production, true);
  // The input mixes wanted fields with others. The password fields, the im and cloud objects and
  // tenant_id must not reach the file, and environment is added.
  Utility::updateUserInfoCache({{"bmr_user_id", "5"}, {"name", "戊"}, {"avatar", "http://a/5.png"},
                                {"phone", "+85212345678"}, {"tenant_code", "t"}, {"erp_user_code", "e5"},
                                {"gesture_password", "c2VjcmV0"}, {"im", {{"im_user_password", "c2VjcmV0"}}},
                                {"cloud", {{"host", "https://t"}}}, {"tenant_id", "9"}});
  EXPECT_EQ(entries(), Value::array({{{"bmr_user_id", "5"}, {"name", "戊"}, {"avatar", "http://a/5.png"},
                                      {"phone", "+85212345678"}, {"tenant_code", "t"}, {"erp_user_code", "e5"},
                                      {"environment", 1}}}));
}

TEST_F(RecentUsersTest, TheEnvironmentIsLeftOutForAnUnknownHostAndADamagedFileIsReplaced) {
  NSFileManager::defaultManager().createFileAtPath(path(), std::string("garbage"));
  usePublicHost(AppDeployment::Environment::Test, true);
  NSUserDefaults::standardUserDefaults().setBool(false, kUserDefaultsEnableHttps);  // scheme no longer matches
  // The caller's own environment value is dropped too: the field is written only when derived from
  // a recognised host. The unreadable file counts as an empty list, so this user becomes its sole
  // entry.
  Utility::updateUserInfoCache({{"bmr_user_id", "7"}, {"environment", 3}});
  EXPECT_EQ(entries(), Value::array({{{"bmr_user_id", "7"}}}));
}

}  // namespace
