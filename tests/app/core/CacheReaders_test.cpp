// Every reader of the ".fast" caches and stores fed damaged files: bytes that are no archive, a value
// of the wrong kind, and one element of the wrong shape among good ones (for the readers whose
// screens rely on every element's shape). Each is an unreadable file:
// the reader comes back with nothing (so its screen asks the server) and the file is gone, to be
// written anew by the answer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "app/contacts/ContactMainViewController.h"
#include "app/core/LocalFavoriteStore.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/settings/VTSettingViewController.h"
#include "app/signin/LoginScreenSupport.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

struct Reader {
  const char* name;
  std::function<std::string()> path;
  Value good;                              // a file the reader takes
  std::function<bool()> reads;             // whether the reader came back with something
  // The writer stores lists whose elements have any shape (the answer as the server gave it), and
  // its screens show such an element as an empty row: one is no damage for this reader.
  bool anyElements = false;
};

std::string inDocuments(const std::string& file) { return Utility::documentsDirectory() + "/" + file; }

const Value kRecord = {{"bmr_user_id", "42"}, {"name", "王芳"}, {"app_code", VTSettingViewController::kHelpAppCode}};

std::vector<Reader> readers() {
  return {
      {"contacts root's enterprises", [] { return inDocuments(ContactMainViewController::kEnterpriseCache); },
       Value::array({{{"tenant_id", "t1"}, {"org", Value::array({Value::array({{{"id", "1"}, {"name", "R"}}})})}}}),
       [] { return ContactMainViewController::readEnterpriseCache().has_value(); }},
      {"workbench app list", [] { return inDocuments(WorkbenchHelper::kAppListCacheFile); },
       {{"success", 1}, {"data", {{"group", Value::array({{{"name", "常用"}}})}}}},
       [] { return WorkbenchHelper::getCacheAppListV2().has_value(); }, true},
      {"workbench often used", [] { return inDocuments(WorkbenchHelper::kOftenUsedCacheFile); },
       Value::array({{{"app_code", "a1"}}}), [] { return WorkbenchHelper::getCacheMyOftenUsed().has_value(); }, true},
      {"sign-in's recent users", [] { return Sandbox::documents() + "/" + kCustomAvatarFile; }, Value::array({kRecord}),
       [] { return !LoginScreenSupport::recentUsers().empty(); }},
      {"local favourites", [] { return inDocuments("42-LocalFavorite.fast"); }, Value::array({kRecord}),
       [] { return !LocalFavoriteStore::getLocalFavorite().is_null(); }},
      // The message centre's list cache is an SQLite store, which takes over the archive of earlier
      // builds once: its readers (the tab, the help thread) drop a damaged archive or store in
      // tests/app/messages/MessageThreadList_test.cpp.
  };
}

// The damaged forms of a good file's value.
std::vector<std::pair<const char*, std::function<void(const std::string& path, const Value& good)>>> damages() {
  auto write = [](const std::string& path, const Value& value) { ASSERT_TRUE(FastCoder::archiveRootObject(value, path)); };
  return {
      {"no archive",
       [](const std::string& path, const Value&) {
         const std::string bytes = "CFAR\x01 not cbor";
         ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(path, Data(bytes.begin(), bytes.end())));
       }},
      {"a value of another kind", [write](const std::string& path, const Value& good) {
         write(path, good.is_array() ? Value("list") : Value::array({good}));
       }},
      {"one element of another shape", [write](const std::string& path, const Value& good) {
         Value damaged = good;
         if (damaged.is_array()) {
           damaged.push_back("not a record");
         } else {
           damaged["data"]["group"].push_back(7);
         }
         if (damaged.is_array() && damaged[0].contains("org")) {
           damaged = good;
           damaged[0]["org"].push_back(Value::array({"no record"}));  // a path of another shape
         }
         write(path, damaged);
       }},
  };
}

class CacheReaders : public AppSandboxTest {
 protected:
  void SetUp() override { NSUserDefaults::standardUserDefaults().setString("42", kUserDefaultsBmrUserId); }
};

TEST_F(CacheReaders, EveryReaderTakesAGoodFileAndDropsADamagedOne) {
  for (const Reader& reader : readers()) {
    SCOPED_TRACE(reader.name);
    const std::string path = reader.path();
    ASSERT_TRUE(FastCoder::archiveRootObject(reader.good, path));
    EXPECT_TRUE(reader.reads()) << "a good file is read";
    EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(path));
    for (const auto& [damage, make] : damages()) {
      SCOPED_TRACE(damage);
      make(path, reader.good);
      const bool damaged = !(reader.anyElements && std::string(damage) == "one element of another shape");
      EXPECT_EQ(reader.reads(), !damaged);
      EXPECT_EQ(NSFileManager::defaultManager().fileExistsAtPath(path), !damaged) << "dropped, to be written anew";
    }
  }
}

// The workbench's caches read back what their writers stored, a group or module of another shape
// included (it was dropped, and the start page, the settings, the name lookup and the workbench at
// launch lost the whole list).
TEST_F(CacheReaders, TheWorkbenchCachesReadBackWhatTheirWritersStored) {
  const Value answer = {{"success", 1},
                        {"data",
                         {{"code", 1},
                          {"group", Value::array({{{"group_type", "app"},
                                                    {"items", Value::array({{{"app_code", "a1"}, {"app_name", "公告"}}})}},
                                                   "not a group"})}}}};
  WorkbenchHelper::saveCacheAppListV2(answer);
  EXPECT_EQ(WorkbenchHelper::getCacheAppListV2(), answer);
  EXPECT_EQ(Utility::getNameByCode("a1"), "公告");

  const Value modules = Value::array({{{"app_code", "a1"}}, 7});
  WorkbenchHelper::saveCacheMyOftenUsed(modules);
  EXPECT_EQ(WorkbenchHelper::getCacheMyOftenUsed(), modules);
}

// The sign-in's merge into the recent users takes a damaged list as none: the user's own record
// starts a new, readable one.
TEST_F(CacheReaders, ARecentUsersMergeStartsAnewFromADamagedList) {
  const std::string path = Sandbox::documents() + "/" + kCustomAvatarFile;
  ASSERT_TRUE(FastCoder::archiveRootObject(Value::array({kRecord, 7}), path));
  Utility::updateUserInfoCache({{"bmr_user_id", "43"}, {"name", "李四"}});
  const Value list = LoginScreenSupport::recentUsers();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["bmr_user_id"], "43");
}

}  // namespace
