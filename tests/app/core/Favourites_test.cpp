/*
 * Checks the two stores of favourites: a list file for each user, and an SQLite table of collected
 * contacts shared by everyone on the device. Saving a list returns the trimmed list at once but
 * writes the file in the background, so a test must call waitUntilWritten() before it reads the
 * file. The contact store opens its database again on the next access after close(), which the
 * tests use to act out a restart. Which list file is used depends on the user id in the user
 * defaults.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "app/core/ContactCollectionStore.h"
#include "app/core/LocalFavoriteStore.h"
#include "app/core/VTKeys.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

// Makes count records numbered from 0, so comparing with people(30) checks both the length and the
// order. Starting from an array keeps a count of 0 an empty list instead of null.
Value people(int count) {
  Value list = Value::array();
  for (int i = 0; i < count; ++i) list.push_back(Value{{"$class", "ContactObject"}, {"$props", {{"person_id", i}}}});
  return list;
}

class Favourites : public AppSandboxTest {
 protected:
  Favourites() { signIn("42"); }
  // Runs before the base class takes the sandbox down, so no pending write or open database
  // outlasts it. The store is a singleton and would otherwise carry its connection into the next
  // test.
  ~Favourites() override {
    LocalFavoriteStore::waitUntilWritten();
    store.close();
  }
  void signIn(const std::string& userId) {
    NSUserDefaults::standardUserDefaults().setString(userId, kUserDefaultsBmrUserId);
  }
  ContactCollectionStore& store = ContactCollectionStore::sharedInstance();
};

TEST_F(Favourites, SavingKeepsTheFirstThirtyInOrder) {
  // 31 loses its last record, 30 is kept whole, and 3 after 30 shows that a save replaces the file
  // instead of adding to it.
  for (const int count : {31, 30, 3}) {
    const Value kept = LocalFavoriteStore::saveLocalFavorite(people(count));
    const Value expected = people(std::min(count, 30));
    EXPECT_EQ(kept, expected) << count;
    LocalFavoriteStore::waitUntilWritten();
    EXPECT_EQ(LocalFavoriteStore::getLocalFavorite(), expected) << count;
  }
  EXPECT_EQ(LocalFavoriteStore::favoritePath(), sandbox.path("Documents/42/42-LocalFavorite.fast"));
}

TEST_F(Favourites, AnEmptyListReadsBackEmptyAndNoFileReadsAsNothing) {
  // Null means there is no readable list, while an empty array is a list that was saved empty.
  // Callers can tell the two apart.
  EXPECT_TRUE(LocalFavoriteStore::getLocalFavorite().is_null());
  LocalFavoriteStore::saveLocalFavorite(Value::array());
  LocalFavoriteStore::waitUntilWritten();
  EXPECT_EQ(LocalFavoriteStore::getLocalFavorite(), Value::array());

  NSFileManager::defaultManager().createFileAtPath(LocalFavoriteStore::favoritePath(), std::string("damaged"));
  EXPECT_TRUE(LocalFavoriteStore::getLocalFavorite().is_null());
  // A value that is no list is saved as if it were an empty one.
  EXPECT_EQ(LocalFavoriteStore::saveLocalFavorite(Value("no list")), Value::array());
}

TEST_F(Favourites, EachUserReadsOnlyTheirOwnFile) {
  LocalFavoriteStore::saveLocalFavorite(people(2));
  // The file is chosen when saving: signing in as somebody else right after does not move the list.
  signIn("43");
  LocalFavoriteStore::waitUntilWritten();
  EXPECT_TRUE(LocalFavoriteStore::getLocalFavorite().is_null());
  signIn("42");
  EXPECT_EQ(LocalFavoriteStore::getLocalFavorite(), people(2));

  // An id that would act as a path does not become a folder name; the file falls back to the
  // signed-out one.
  signIn("../43");
  EXPECT_EQ(LocalFavoriteStore::favoritePath(), sandbox.path("Documents/signed-out/signed-out-LocalFavorite.fast"));
}

TEST_F(Favourites, QuickSavesLeaveTheLaterList) {
  // No wait between the saves, so up to 20 writes may be pending at once. They have to take effect
  // in the order they were made, or an older list would win.
  for (int count = 1; count <= 20; ++count) LocalFavoriteStore::saveLocalFavorite(people(count));
  LocalFavoriteStore::waitUntilWritten();
  EXPECT_EQ(LocalFavoriteStore::getLocalFavorite(), people(20));
}

TEST_F(Favourites, CollectionRecordsAddUpAndGoTogether) {
  EXPECT_TRUE(store.getLocalCollection().empty());
  EXPECT_FALSE(store.isExist_collection(7));

  store.save_collection(7, "ignored");
  // A second save for the same contact adds a second record, which is why three are expected
  // below. Deleting contact 7 later removes both.
  store.save_collection(7, "ignored");
  store.save_collection(-8, "");
  EXPECT_TRUE(store.isExist_collection(7));
  auto all = store.getLocalCollection();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].contact_id, 7);
  EXPECT_EQ(all[2].contact_id, -8);
  EXPECT_EQ(all[0].update_time, NSDateFormatter("yyyy-MM-dd HH:mm:ss").stringFromDate(sandbox.now()));

  store.delete_collection(7);
  EXPECT_FALSE(store.isExist_collection(7));
  store.close();  // a restart of the application
  all = store.getLocalCollection();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].contact_id, -8);
  EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(sandbox.path("Documents/contact_collection.sqlite")));
}

// The store is the device's, not divided by user: what one user collected the next one sees, and
// changes.
TEST_F(Favourites, CollectionRecordsAreTheDevicesWhoeverIsSignedIn) {
  store.save_collection(7, "");
  signIn("43");
  ASSERT_EQ(store.getLocalCollection().size(), 1u);
  EXPECT_TRUE(store.isExist_collection(7));
  store.save_collection(9, "");
  // User 43 deletes the record that user 42 made, and the change is still there when 42 signs in
  // again.
  store.delete_collection(7);
  signIn("42");
  ASSERT_EQ(store.getLocalCollection().size(), 1u);
  EXPECT_EQ(store.getLocalCollection()[0].contact_id, 9);
}

// A store of the build that divided records by user keeps every user's records, one per person,
// the earliest collection first; later changes reach all of them.
TEST_F(Favourites, AStoreDividedByUserIsMergedWithoutLosingARecord) {
  // The singleton must let go of the file before the test builds an older one with SQLite
  // directly.
  store.close();
  const std::string path = sandbox.path("Documents/contact_collection.sqlite");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE Contact (id INTEGER PRIMARY KEY AUTOINCREMENT, contact_id INTEGER NOT NULL,"
                           " update_time TEXT NOT NULL DEFAULT '', owner TEXT NOT NULL DEFAULT '');"
                           "CREATE INDEX Contact_contact_id ON Contact(contact_id);"
                           "INSERT INTO Contact (contact_id, update_time, owner) VALUES"
                           " (5, '2026-01-01 08:00:00', '41'), (6, '2026-01-02 08:00:00', '42'),"
                           " (5, '2026-01-03 08:00:00', '42'), (8, '2026-01-04 08:00:00', '');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  // Opening the store does the merge. Contact 5 has rows from owners 41 and 42, so four rows
  // become three records, and the time of 1 January wins over that of 3 January.
  const auto all = store.getLocalCollection();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].contact_id, 5);
  EXPECT_EQ(all[0].update_time, "2026-01-01 08:00:00");
  EXPECT_EQ(all[1].contact_id, 6);
  EXPECT_EQ(all[2].contact_id, 8);
  // If the second row for contact 5 had survived the merge, it would reappear after the restart
  // below. Contacts 6, 8 and 10 are what must remain.
  store.delete_collection(5);
  store.save_collection(10, "");
  store.close();  // a restart
  const auto after = store.getLocalCollection();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].contact_id, 6);
  EXPECT_EQ(after[2].contact_id, 10);
}

TEST_F(Favourites, AStoreThatCannotBeOpenedReadsEmptyAndTakesNoChanges) {
  store.close();
  // 4096 bytes of 'x' are not an SQLite database, so the file exists but cannot be used.
  NSFileManager::defaultManager().createFileAtPath(sandbox.path("Documents/contact_collection.sqlite"),
                                                   std::string(4096, 'x'));
  EXPECT_FALSE(store.open());
  // With no database, saving does nothing and raises no error, and the reads below report an empty
  // store.
  store.save_collection(1, "");
  EXPECT_TRUE(store.getLocalCollection().empty());
  EXPECT_FALSE(store.isExist_collection(1));

  // A later access tries again: with the damaged file gone, the store opens empty.
  NSFileManager::defaultManager().removeItemAtPath(sandbox.path("Documents/contact_collection.sqlite"));
  EXPECT_TRUE(store.open());
  EXPECT_TRUE(store.getLocalCollection().empty());
}

}  // namespace
