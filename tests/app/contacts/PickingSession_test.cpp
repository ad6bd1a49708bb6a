// The one contact-picking session: limits, members, identities, the chosen bar, the chosen list and
// the confirm of each kind of pick.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/contacts/ChoosedContactController.h"
#include "app/contacts/VTContactManager.h"
#include "app/search/VTContactListCell.h"
#include "app/search/VTContactSearchViewController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/EmptyDataView.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// The account id is derived from `id`, so person("1", ...) carries bmr_user_id "b1". With no `im`
// argument the record gets no "im" object at all, and such a person has no IM identity that could
// match a group member.
Value person(const std::string& id, const std::string& name, const std::string& im = "") {
  Value record = {{"id", id}, {"bmr_user_id", "b" + id}, {"name", name}};
  if (!im.empty()) record["im"] = {{"im_user_id", im}};
  return record;
}

// The contact manager is a shared instance, so its limit, members, observer and bar outlive a
// test. SetUp sets the limit and its tip afresh, and TearDown undoes what a session left behind.
class PickingSession : public AppSandboxTest {
 protected:
  void SetUp() override {
    screen = UIViewController::create();
    window = driver.showInWindow(UINavigationController::create(screen));
    contacts().setMaxLimit(0);
    contacts().setLimitTips("人数超过最大限制");
  }
  void TearDown() override {
    contacts().removeSelectedView();
    contacts().removeContactsObserver(this);
    // A start with no existing members is what empties the member list. It also registers `this`
    // once more, so the observer and the bar have to be taken away again afterwards, or the
    // manager would keep a key to a fixture that is about to be destroyed.
    contacts().initChooseContactStatusView(this, [] {}, 0, Value());
    contacts().removeContactsObserver(this);
    contacts().removeSelectedView();
    contacts().setMaxLimit(0);
    // One test switches the shared screen to the 812-point model, and later tests expect the
    // 667-point one.
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
  }
  static VTContactManager& contacts() { return VTContactManager::sharedInstance(); }

  // A session whose observer refreshes the bar on every change, as a picking list does.
  void start(long type, const Value& existed = Value()) {
    // Counted from zero for each session, so a test that starts several does not add up their
    // changes.
    changes = 0;
    contacts().initChooseContactStatusView(
        this,
        [this] {
          ++changes;
          contacts().configChoosedContactControlValue();
        },
        type, existed);
  }
  std::vector<std::string> chosenNames() const {
    std::vector<std::string> out;
    for (const Value& entry : contacts().arrContacts()) {
      // The chosen list can hold entries that are not objects, such as the "junk" string below.
      // Calling value() on a string throws in nlohmann::json, so these are read as plain strings.
      out.push_back(entry.is_object() ? entry.value("name", "") : entry.get<std::string>());
    }
    return out;
  }

  UIDriver driver;
  std::shared_ptr<UIViewController> screen;
  std::shared_ptr<UIWindow> window;
  int changes = 0;
};

TEST_F(PickingSession, SinglePicksStopAtTheLimitWithItsTipWhileSelectAllDoesNot) {
  contacts().setMaxLimit(3);
  start(1);
  // With a limit of 3, the first three taps go in and the fourth leaves the list unchanged and
  // raises the tip.
  for (const char* id : {"1", "2", "3", "4"}) contacts().actionSelectContact(person(id, std::string("人") + id));
  EXPECT_EQ(chosenNames(), (std::vector<std::string>{"人1", "人2", "人3"}));
  auto tip = ToastView::activeToast(*screen->view());
  ASSERT_TRUE(tip) << "the fourth pick is refused with the tip";
  EXPECT_EQ(tip->message(), "人数超过最大限制");
  EXPECT_EQ(tip->position(), ToastPositionCenter);

  contacts().actionSelectContact(person("2", "人2"));  // a second tap takes the person out
  EXPECT_EQ(chosenNames(), (std::vector<std::string>{"人1", "人3"}));
  EXPECT_EQ(contacts().lblContact()->text(), "已选择:2人");
  // Three insertions and one removal make 4. The refused fourth pick changed nothing and is not
  // told. The check has to stand before the select-all, which alters the list again.
  EXPECT_EQ(changes, 4) << "each single insertion and removal is told";

  // Two are chosen already. 人1 is a duplicate and is skipped, while 人5, 人6 and the string are
  // appended, which gives five entries against a limit of 3.
  contacts().addSelectContact(Value::array({person("5", "人5"), person("1", "人1"), person("6", "人6"), "junk"}));
  EXPECT_EQ(chosenNames(), (std::vector<std::string>{"人1", "人3", "人5", "人6", "junk"}))
      << "the select-all passes the limit and adds nobody twice";
}

TEST_F(PickingSession, MembersAreShownChosenButNeverAddedOrRemoved) {
  // The two members spell their IM identity differently, "imUserId" and "im_user_id", and both
  // spellings have to be recognised.
  const Value members = Value::array({{{"imUserId", "im1"}, {"name", "甲"}}, {{"im_user_id", "im2"}}});
  start(3, members);
  const Value inGroup = person("1", "甲", "im1");
  // "im" wins over a stale "imUserId" of the same record.
  Value stale = person("9", "乙", "im2");
  // The nested identity is the member im2 and the flat one is nobody, so a match proves that the
  // nested one is read first.
  stale["imUserId"] = "other";
  Value notMember = person("8", "丙", "imX");
  // The reverse case: the flat key names the member im1, but the nested imX decides, so this
  // person is not a member.
  notMember["imUserId"] = "im1";
  EXPECT_TRUE(contacts().existedInGroup(inGroup));
  EXPECT_TRUE(contacts().existedInGroup(stale));
  EXPECT_FALSE(contacts().existedInGroup(notMember));
  EXPECT_FALSE(contacts().existedInGroup({{"name", "无账号"}})) << "no IM identity, no member";

  // The first record is a member and is skipped. 丁 has no IM identity, so nothing ties that person
  // to the group and the pick goes in.
  contacts().addSelectContact(Value::array({members[0], person("3", "丁")}));
  EXPECT_EQ(chosenNames(), (std::vector<std::string>{"丁"}));
  Value memberRecord = members[0];
  // Setting the list directly gets a member into it, which addSelectContact refuses to do. Without
  // this the removal below would have nothing to leave alone.
  contacts().setArrContacts(Value::array({memberRecord}));
  contacts().removeSelectContactByObj(memberRecord);
  EXPECT_EQ(contacts().arrContacts().size(), 1u) << "a member is never removed";

  // A start without members empties them; a start with something that is no list keeps them.
  start(3, "not a list");
  // The string did not replace the earlier members, so im1 is still found. The next start passes a
  // null value, and that does clear them.
  EXPECT_TRUE(contacts().existedInGroup(inGroup));
  start(2);
  EXPECT_FALSE(contacts().existedInGroup(inGroup));
}

TEST_F(PickingSession, PeopleWithoutAccountIdsAreNotTakenForEachOther) {
  start(1);
  contacts().actionSelectContact({{"name", "甲"}, {"id", "1"}});
  // Neither record has an account id. If two missing ids counted as equal, this tap would be taken
  // for a second tap on 甲 and would remove that person instead of adding 乙.
  contacts().actionSelectContact({{"name", "乙"}, {"id", "2"}});
  EXPECT_EQ(chosenNames(), (std::vector<std::string>{"甲", "乙"}));
  contacts().actionSelectContact({{"name", "甲"}, {"id", "1"}});
  EXPECT_EQ(chosenNames(), (std::vector<std::string>{"乙"})) << "the same record is the same person";
  // A search row ticks by the same rule, so its box matches what a tap on it does.
  for (const auto& [record, ticked] : {std::pair{Value{{"name", "甲"}, {"id", "1"}}, false},
                                       std::pair{Value{{"name", "乙"}, {"id", "2"}}, true}}) {
    auto row = VTContactListCell::initWithCellType(1, true, "row");
    // 甲 was toggled out just above and 乙 is still chosen, so a new row has to come up unticked for
    // the first and ticked for the second.
    row->updateCellWithContactV2(record, "", "", "");
    EXPECT_EQ(row->btnCheck()->isSelected(), ticked) << record.dump();
  }
  // The account id under either key names one person.
  contacts().actionSelectContact({{"bmrUserId", "7"}, {"name", "丙"}});
  // Seen as the same person 7, this second tap takes 丙 out again. Were the two keys compared
  // separately, 丙 would be listed twice.
  contacts().actionSelectContact({{"bmr_user_id", "7"}, {"name", "丙"}});
  EXPECT_EQ(chosenNames(), (std::vector<std::string>{"乙"}));
}

TEST_F(PickingSession, TheBarSitsAboveTheHomeBandAndOnlyConfirmsAChoice) {
  for (const auto model : {UIScreenModel::Phone375x667, UIScreenModel::Phone375x812}) {
    UIScreen::mainScreen().setModel(model);
    // Each model gets a new screen and window, and the old bar is removed before the start, so
    // that the bar measured below was laid out for the model just set.
    window = driver.showInWindow(UINavigationController::create(screen = UIViewController::create()));
    contacts().removeSelectedView();
    start(1);
    auto bar = contacts().viewChoosedContact();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->window(), window);
    const CGFloat height = UIScreen::mainScreen().bounds().size.height;
    // The distance runs from the bottom of the screen to the top of the bar. It is 49 on the plain
    // screen and 83 on the taller one, the extra 34 being the home band.
    EXPECT_EQ(height - bar->frame().origin.y, model == UIScreenModel::Phone375x812 ? 83 : 49);
    EXPECT_EQ(contacts().lblContact()->text(), "已选择:");
    EXPECT_FALSE(contacts().btnConfirm()->isEnabled());
    // With nobody chosen the tap on the disabled button is not delivered, while the tap on the bar
    // is delivered and still presents nothing.
    EXPECT_FALSE(driver.tap(contacts().btnConfirm()));
    ASSERT_TRUE(driver.tap(bar));
    EXPECT_FALSE(screen->presentedViewController()) << "nothing to list yet";
  }
  // This runs after the loop, so the bar is the one on the 812-point screen, as the picture's name
  // says.
  contacts().actionSelectContact(person("1", "张三"));
  EXPECT_TRUE(contacts().btnConfirm()->isEnabled());
  EXPECT_TRUE(driver.saveScreenPNG("contacts/chosen-bar-812.png"));
}

TEST_F(PickingSession, TheChosenListDeletesDownToItsPlaceholder) {
  start(1);
  contacts().actionSelectContact(person("1", "张三"));
  contacts().actionSelectContact(person("2", "李四"));
  ASSERT_TRUE(driver.tap(contacts().viewChoosedContact()));
  auto controller = std::dynamic_pointer_cast<UINavigationController>(screen->presentedViewController());
  ASSERT_TRUE(controller);
  auto chosen = std::dynamic_pointer_cast<ChoosedContactController>(controller->topViewController());
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(driver.findByText("已选择联系人"));
  EXPECT_TRUE(driver.findByText("李四"));
  EXPECT_TRUE(driver.saveScreenPNG("contacts/chosen-list.png"));

  auto rows = driver.findAllByClass<ChooesedContactCell>();
  ASSERT_EQ(rows.size(), 2u);
  // The order in which the driver finds the cells is not relied on; the row to delete is picked by
  // its name.
  auto first = rows[0]->lblName()->text() == "张三" ? rows[0] : rows[1];
  ASSERT_TRUE(driver.tap(first->btnDel()));
  EXPECT_EQ(chosenNames(), (std::vector<std::string>{"李四"}));
  // The cell is looked up again after the first deletion, when one row is left, and its removal
  // empties the list.
  ASSERT_TRUE(driver.tap(driver.findByClass<ChooesedContactCell>()->btnDel()));
  EXPECT_TRUE(contacts().arrContacts().empty());
  EXPECT_TRUE(UIDriver::isVisible(*chosen->emptyView()));
  EXPECT_TRUE(driver.findByText("无结果"));
  // Deleting in the list reaches the bar as well: the count disappears and confirming is disabled
  // again.
  EXPECT_EQ(contacts().lblContact()->text(), "已选择:");
  EXPECT_FALSE(contacts().btnConfirm()->isEnabled());
  chosen->backVC();
  driver.settle();
  EXPECT_FALSE(screen->presentedViewController());
}

TEST_F(PickingSession, ConfirmTellsTheKindsListenerAndOnlyAPageSPickTakesTheBarAway) {
  struct Case {
    long type;
    const char* notification;
    bool barStays;
  };
  const Case cases[] = {{1, kNotifyChooseContactConfirm, false},
                        {2, kNotifyCreateGroupConfirm, true},
                        {3, kNotifyImAddMemberConfirm, true}};
  for (const Case& c : cases) {
    // The kinds whose bar stays would otherwise hand it on to the next pass, and the check on the
    // bar would then say nothing about the kind being tried.
    contacts().removeSelectedView();
    start(c.type);
    std::vector<std::string> heard;
    // All three names are observed in every pass, so a confirm that posts a wrong or an additional
    // notification shows up in `heard`.
    for (const char* name : {kNotifyChooseContactConfirm, kNotifyCreateGroupConfirm, kNotifyImAddMemberConfirm}) {
      NSNotificationCenter::defaultCenter().addObserver(&heard, name, [&heard, name](const NSNotification&) {
        heard.push_back(name);
      });
    }
    contacts().actionSelectContact(person("1", "张三"));
    ASSERT_TRUE(driver.tap(contacts().btnConfirm()));
    // The blocks hold a reference to `heard`, which ends with this pass, so they have to be
    // removed before then.
    NSNotificationCenter::defaultCenter().removeObserver(&heard);
    EXPECT_EQ(heard, (std::vector<std::string>{c.notification})) << c.type;
    EXPECT_EQ(contacts().viewChoosedContact() != nullptr, c.barStays) << c.type;
    EXPECT_EQ(contacts().arrContacts().size(), 1u) << "the chosen list is read after the confirm";
  }
}

// The search screen opened over a picking list goes away with the confirm.
TEST_F(PickingSession, AConfirmClosesTheSearchEmbeddedInTheCurrentScreen) {
  start(2);
  auto search = VTContactSearchViewController::openAsChild(screen, false, false, true, false);
  driver.settle();
  // Makes sure the search really is embedded first; otherwise the empty child list at the end
  // would prove nothing.
  ASSERT_EQ(screen->childViewControllers().size(), 1u);
  contacts().actionSelectContact(person("1", "张三"));
  ASSERT_TRUE(driver.tap(contacts().btnConfirm()));
  sandbox.advance(1);
  driver.settle();
  EXPECT_TRUE(screen->childViewControllers().empty());
  // The test's own pointer keeps the search controller alive, so its view can still be asked after
  // it has left the screen.
  EXPECT_FALSE(search->view()->superview());
}

TEST_F(PickingSession, ARemovalByAStaleRowRemovesNothing) {
  start(1);
  contacts().actionSelectContact(person("1", "张三"));
  // The list has one entry, so 0 is its only valid row. An index past the end and a negative one
  // both have to leave it untouched.
  contacts().removeSelectContact(5);
  contacts().removeSelectContact(-1);
  EXPECT_EQ(chosenNames(), (std::vector<std::string>{"张三"}));
}

}  // namespace
