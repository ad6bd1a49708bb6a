/*
 * Tests the recent-contacts section inside a small table screen, against the local app server and
 * a phone book of vCards. The host passes the table's questions to the list, and the list's reload
 * callback redraws the table. People arrive by two roads: a contact recorded on the server, which
 * the list sees once a notification or a new screen makes it ask, and a phone-book person carried
 * by a notification. The favorites store is written in the background, so the tests wait for the
 * write before they read it or rely on it in a new screen.
 */
#include "app/contacts/RecentContactsList.h"

#include <algorithm>
#include <utility>

#include "app/contacts/MyCollectionViewController.h"
#include "app/core/LocalFavoriteStore.h"
#include "app/core/WebService.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/contacts/ProfileFixture.h"

namespace {

// A screen whose table is the recent section alone, as the root screen hosts it.
class RecentSectionHost final : public VTViewController, public UITableViewDataSource, public UITableViewDelegate {
 public:
  // Read once, when the view loads, so a test has to set it before it pushes the screen.
  RecentContactsList::Mode mode = RecentContactsList::Mode::Browse;
  std::shared_ptr<RecentContactsList> list;
  std::shared_ptr<UITableView> table;

  void viewDidLoad() override {
    VTViewController::viewDidLoad();
    auto self = std::static_pointer_cast<RecentSectionHost>(sharedController());
    table = UITableView::create(view()->bounds(), UITableViewStylePlain);
    table->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
    table->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
    view()->addSubview(table);
    // The data source methods use `list` without a check, so it has to exist before the table
    // first asks for its rows.
    list = RecentContactsList::create(self, mode);
    // Held weakly, so the callback does not keep the table alive and a reload that comes after the
    // table is gone does nothing.
    std::weak_ptr<UITableView> weak = table;
    list->setOnReload([weak] {
      if (auto t = weak.lock()) t->reloadData();
    });
    // Asked for last, when the reload callback is in place, so that no merge goes undrawn.
    list->requestFavorite();
  }
  NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return list->numberOfRows(); }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& t, const NSIndexPath& path) override {
    return list->cellForRow(t, path.row());
  }
  CGFloat heightForRowAtIndexPath(UITableView&, const NSIndexPath& path) override { return list->heightForRow(path.row()); }
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& path) override { list->didSelectRow(path.row()); }
  bool canEditRowAtIndexPath(UITableView&, const NSIndexPath& path) override { return list->canEditRow(path.row()); }
  // UIKit offers swipe-to-delete only where the data source implements the commit method; this
  // answer stands for that check.
  bool respondsToCommitEditingStyle() const override { return true; }
  void commitEditingStyle(UITableView& t, UITableViewCellEditingStyle, const NSIndexPath& path) override {
    list->commitDelete(t, path.row());
  }
};

class RecentContactsSection : public SignedInScreenTest {
 protected:
  // Row 0 is the title, so people start at row 1. personRow casts without checking, which means
  // this must not be called for the title row.
  std::string name(NSInteger row) {
    return shownName(*personRow(*host->table, 0, row));
  }
  // Records the colleague as a recent contact on the server, as the search or the card does.
  void contact(int number) {
    // Set by the success and the failure block alike, so the wait also ends when the request
    // fails; a contact that was not recorded shows up later as a missing entry.
    bool done = false;
    WebService::request_server(Bmr_Host() + "/api/bmr/add-favorite-people",
                               {{"bmr_user_id", LocalAppServer::kDemoUserId},
                                {"favorite_user_id", std::to_string(number + 1)},
                                {"type", "1"},
                                {"org_id", "t-demo"}},
                               "text", [&](auto&&...) { done = true; }, [&](auto&&...) { done = true; });
    ASSERT_TRUE(until([&] { return done; }));
  }
  std::shared_ptr<RecentSectionHost> host;
};

TEST_F(RecentContactsSection, ServerAndPhoneBookPeopleMergeNewestFirstWithATitleRow) {
  addPerson("ann.vcf", ";Ann");
  host = std::make_shared<RecentSectionHost>();
  push(host);
  contact(1);
  // Recording the contact goes straight to the server and the list does not hear of it. This
  // notification makes it fetch again.
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyAddFavoriteServer);
  ASSERT_TRUE(until([&] { return host->list->entries().size() == 1; }));
  // One person and the title row.
  EXPECT_EQ(host->list->numberOfRows(), 2);

  auto ann = bookPerson("Ann");
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyAddFavoriteLocal, ann);
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyAddFavoriteLocal, ann);  // still one entry
  // Checked without a wait, because a phone-book person is merged while the notification is being
  // posted. Ann was used last and so takes row 1, above the server's colleague.
  ASSERT_EQ(host->list->entries().size(), 2u);
  EXPECT_EQ(name(1), "Ann");
  auto annRow = personRow(*host->table, 0, 1);
  EXPECT_TRUE(annRow->lblNameCommon()->isHidden());
  EXPECT_EQ(annRow->lbl_local_title()->text(), "手机通讯录") << "a phone-book person says where it comes from";
  EXPECT_TRUE(driver.findByText("手机通讯录"));
  EXPECT_TRUE(driver.findByText("最近联系人"));
  EXPECT_DOUBLE_EQ(host->table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0))->frame().size.height, 50);
  EXPECT_DOUBLE_EQ(host->table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0))->frame().size.height, 54);
  EXPECT_TRUE(driver.saveScreenPNG("contacts/recent-contacts.png"));

  // A new screen starts from the store, then merges again.
  LocalFavoriteStore::waitUntilWritten();
  host = std::make_shared<RecentSectionHost>();
  push(host);
  ASSERT_EQ(host->list->entries().size(), 2u);
  // Which of the two comes first is left open here; it is enough that the phone-book person came
  // back from the store.
  EXPECT_TRUE(host->list->entries()[0].local || host->list->entries()[1].local);

  // Ann leaves the phone book: gone at the next merge.
  removePerson("ann.vcf");
  // No notification is posted here. The wait is for the merge that follows the request the new
  // screen made on loading.
  ASSERT_TRUE(until([&] { return host->list->entries().size() == 1; }));
  EXPECT_FALSE(host->list->entries()[0].local);
}

TEST_F(RecentContactsSection, PicksListNoPhoneBookPeopleAndDoNotRewriteTheTabsStore) {
  addPerson("ann.vcf", ";Ann");
  host = std::make_shared<RecentSectionHost>();
  push(host);
  // The browsing screen puts Ann into the store, which gives the picking screen below something it
  // must neither show nor overwrite.
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyAddFavoriteLocal, bookPerson("Ann"));
  LocalFavoriteStore::waitUntilWritten();
  // No notification follows, so the browsing screen is not told of this contact; the picking
  // screen finds it with its own request.
  contact(2);

  host = std::make_shared<RecentSectionHost>();
  host->mode = RecentContactsList::Mode::Pick;
  push(host);
  ASSERT_TRUE(until([&] { return host->list->entries().size() == 1; }));
  EXPECT_FALSE(host->list->entries()[0].local);
  // A phone-book person announced while picking is ignored too, so the count stays at one.
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyAddFavoriteLocal, bookPerson("Ann"));
  EXPECT_EQ(host->list->entries().size(), 1u);
  LocalFavoriteStore::waitUntilWritten();
  EXPECT_EQ(LocalFavoriteStore::getLocalFavorite().size(), 1u);  // still the tab's Ann
}

TEST_F(RecentContactsSection, RemovingTheLastEntryTakesTheTitleRowAndTheServerForgetsIt) {
  host = std::make_shared<RecentSectionHost>();
  push(host);
  contact(3);
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyAddFavoriteServer);
  ASSERT_TRUE(until([&] { return host->list->entries().size() == 1; }));
  auto row = host->table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0));
  // The swipe uncovers the delete button, and tapping that reaches the list through the host's
  // commitEditingStyle.
  ASSERT_TRUE(driver.swipe(row, UISwipeGestureRecognizerDirectionLeft));
  ASSERT_TRUE(driver.tapText("删除"));
  // The count goes from 2 straight to 0, not to 1, since the title row is not shown above an empty
  // list.
  ASSERT_TRUE(until([&] { return host->list->numberOfRows() == 0; }));
  EXPECT_EQ(host->table->numberOfRowsInSection(0), 0);

  host = std::make_shared<RecentSectionHost>();
  push(host);
  sandbox.runUntilIdle();
  // Looks at the server's own answer rather than the merged entries, after the new screen's
  // request has run its course. An empty answer shows that the deletion reached the server.
  EXPECT_TRUE(host->list->serverList().empty());
}

TEST_F(RecentContactsSection, AddingOneselfAsAFriendFromTheListIsRefused) {
  host = std::make_shared<RecentSectionHost>();
  push(host);
  contact(0);  // the demo user contacted themselves
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyAddFavoriteServer);
  ASSERT_TRUE(until([&] { return host->list->entries().size() == 1; }));
  host = std::make_shared<RecentSectionHost>();
  host->mode = RecentContactsList::Mode::AddFriend;
  push(host);
  ASSERT_TRUE(until([&] { return host->list->entries().size() == 1; }));
  // Counting starts once the list is filled, so only what the selection itself posts would be
  // counted.
  const auto picks = counter(kNotifyContactCollection);
  // Row 1 is the signed-in user, the only person listed. The pick ends in the tip and nothing is
  // posted.
  host->list->didSelectRow(1);
  EXPECT_EQ(*picks, 0);
  EXPECT_TRUE(driver.findByText("不能添加自己到我的好友"));
}

// A merge of the server's people (dated by the server) with the phone-book people of the store and
// their times of last use: newest first, one whose time was never set last, and the list itself,
// not only the store, cut to the thirty newest.
TEST_F(RecentContactsSection, AMergeSortsNewestFirstUndatedLastAndKeepsTheThirtyNewest) {
  addPerson("ann.vcf", ";Ann");
  addPerson("bob.vcf", ";Bob");
  addPerson("cid.vcf", ";Cid");
  Value stored = Value::array();
  // Stored as Bob, Ann, Cid, an order that is not sorted by time, so the expected Ann, Cid, Bob
  // can only come from the merge. Bob's empty time stands for one never set.
  for (const auto& [who, used] : {std::pair{"Bob", ""}, {"Ann", "2020-01-01 09:00:00"}, {"Cid", "2019-06-01 09:00:00"}}) {
    auto person = bookPerson(who);
    ASSERT_TRUE(person) << who;
    person->update_time = used;
    // Archived at once, because the next bookPerson reads the phone book afresh and the time set
    // here belongs to this object.
    stored.push_back(person->archived());
  }
  LocalFavoriteStore::saveLocalFavorite(stored);
  LocalFavoriteStore::waitUntilWritten();
  contact(1);
  contact(2);
  host = std::make_shared<RecentSectionHost>();
  push(host);
  // Waits on the server's list and not on the entries, which already hold the three people from
  // the store before the server has answered.
  ASSERT_TRUE(until([&] { return host->list->serverList().size() == 2; }));
  const auto names = [&] {
    std::vector<std::string> out;
    for (const RecentEntry& entry : host->list->entries()) {
      out.push_back(entry.local ? entry.local->name : entry.record.value("name", ""));
    }
    return out;
  };
  const std::vector<std::string> first = names();
  ASSERT_EQ(first.size(), 5u);
  EXPECT_FALSE(host->list->entries()[0].local || host->list->entries()[1].local) << "the server's are the newest";
  // The first two are left out because the order of the two server people between themselves is
  // not fixed here. After them come Ann of 2020, Cid of 2019 and Bob without a time.
  EXPECT_EQ(std::vector<std::string>(first.begin() + 2, first.end()), (std::vector<std::string>{"Ann", "Cid", "Bob"}));

  // 29 server people and the three of the phone book: Ann is the thirtieth.
  for (int number = 3; number <= 29; ++number) contact(number);
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyAddFavoriteServer);
  // Numbers 3 to 29 add 27 people to the earlier two, which makes 29.
  ASSERT_TRUE(until([&] { return host->list->serverList().size() == 29; }));
  const std::vector<std::string> cut = names();
  // 29 and 3 make 32, so two have to go: Bob without a time and Cid, the oldest dated one. Ann
  // keeps the last place.
  ASSERT_EQ(cut.size(), 30u);
  EXPECT_EQ(cut.back(), "Ann");
  EXPECT_EQ(std::count(cut.begin(), cut.end(), "Cid") + std::count(cut.begin(), cut.end(), "Bob"), 0);
  EXPECT_EQ(host->table->numberOfRowsInSection(0), 31) << "the title row and the thirty";
  LocalFavoriteStore::waitUntilWritten();
  // The store takes the merged list, server people included, and therefore holds the same thirty.
  EXPECT_EQ(LocalFavoriteStore::getLocalFavorite().size(), 30u);
}

}  // namespace
