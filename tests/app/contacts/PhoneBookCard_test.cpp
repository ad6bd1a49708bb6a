// The person card of a phone-book person, and saving a directory person into the phone book: as a
// new contact or into one the user picks, with the book's access refused.
#include "app/contacts/ContactDetailViewController.h"

#include <fstream>
#include <iterator>

#include "app/contacts/ContactDetailCells.h"
#include "app/contacts/MyCollectionViewController.h"
#include "app/contacts/PersonCard.h"
#include "app/contacts/RecentContactsList.h"
#include "platform/addressbookui/ABNewPersonViewController.h"
#include "platform/addressbookui/ABPeoplePickerNavigationController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "tests/app/contacts/ProfileFixture.h"

namespace {

// The alert is looked up by its whole text, so this has to match it character for character.
constexpr const char* kRefused = "请在iPhone的“设置－隐私－通讯录”选项中，允许岚拓澄帆访问你的通讯录。";

// The card is reached in two ways: from a phone-book person, where the entry supplies the rows, or
// by a directory id, where the server does. The helpers serve the second way and the saving that
// starts from it.
class PhoneBookCard : public SignedInScreenTest {
 protected:
  // The opened addresses sit in the shared application object and are read as "the last one" or
  // "none yet", so they must not carry over into the next test.
  void TearDown() override {
    UIApplication::sharedApplication().reset();
    SignedInScreenTest::TearDown();
  }
  // The card of colleague 2 of the demo organisation, its detail in.
  std::shared_ptr<ContactDetailViewController> colleagueCard() {
    auto card = ContactDetailViewController::create();
    // The id has to be set before the push, as the card loads its detail by it.
    card->setContact_id("2");
    push(card);
    // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal form.
    // After a failed wait the card is still returned, without its rows.
    EXPECT_TRUE(until([&] { return !card->arrTenants().empty(); }));
    driver.settle();
    return card;
  }
  // Takes the number from the card's rows, so it is the readable one the user sees. The result is
  // empty if no row has a phone.
  std::string shownPhone(const ContactDetailViewController& card) {
    for (const Value& row : card.arrTbl()) {
      if (row.contains("phone")) return row["phone"];
    }
    return "";
  }
  // Goes through the more sheet and then the second question, whose button is `how`. It stops at
  // the first step that fails and returns false.
  bool chooseSave(const std::string& how) {
    return driver.tapText("更多") && driver.pressAlertButton("保存到手机通讯录") && driver.pressAlertButton(how);
  }
  // The editor comes up some time after the choice, so the cast is tried again on each poll and
  // its last result kept. It is null if the editor never came, and callers check for that.
  std::shared_ptr<ABNewPersonViewController> editor() {
    std::shared_ptr<ABNewPersonViewController> shown;
    EXPECT_TRUE(until([&] { return (shown = std::dynamic_pointer_cast<ABNewPersonViewController>(nav->topViewController())) != nullptr; }));
    driver.settle();
    return shown;
  }
  // Reads the entry's file itself, to see lines that no field of the editor shows. A missing file
  // gives an empty text.
  std::string fileText(const std::string& file) {
    std::ifstream in(folder_ + "/" + file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(PhoneBookCard, APhoneBookPersonShowsTheEntryWithoutWatermarkAndIsAFriendOnTheDevice) {
  addPerson("ann.vcf", ";Ann", "TEL;TYPE=CELL:138 0000 0001\r\nTEL;TYPE=HOME:010-1234\r\nEMAIL:ann@home.test\r\n");
  auto ann = bookPerson("Ann");
  ASSERT_TRUE(ann);
  auto root = VTViewController::create();
  push(root);
  // The card gets both the person's dictionary and the person object; its rows come without a
  // request to the server.
  ASSERT_TRUE(PersonCard::open(*nav->topViewController(), ann->dic, ann));
  driver.settle();
  auto card = std::dynamic_pointer_cast<ContactDetailViewController>(nav->topViewController());
  ASSERT_TRUE(card);
  // The order is name, phones, then mail, and the labels come from the entry's types: CELL becomes
  // "手机" and HOME "住宅". The number keeps its spaces here.
  EXPECT_EQ(card->arrTbl(), Value::array({{{"name", "Ann"}}, {{"手机", "138 0000 0001"}}, {{"住宅", "010-1234"}},
                                          {{"email", "ann@home.test"}}}));
  EXPECT_TRUE(card->arrTenants().empty()) << "nothing asked of the server";
  EXPECT_TRUE(card->btn_sendMsg()->isHidden());
  EXPECT_TRUE(card->watermarkLayers().empty());
  EXPECT_TRUE(driver.findByText("个人信息"));
  EXPECT_TRUE(driver.saveScreenPNG("contacts/card-phone-book.png"));

  // The more sheet offers the friend button only; the friend is kept on the device.
  const auto local = counter(kNotifyHandleCollectionLocal);
  ASSERT_TRUE(driver.tapText("更多"));
  // A person who is already in the phone book is not offered to be saved there.
  EXPECT_FALSE(driver.findByText("保存到手机通讯录"));
  ASSERT_TRUE(driver.pressAlertButton("添加到我的好友"));
  driver.settle();
  EXPECT_TRUE(card->isCollection());
  EXPECT_TRUE(card->isExist_collection(ann->person_id));
  EXPECT_EQ(*local, 1);
  sandbox.advance(2.1);  // the tip goes
  driver.settle();
  // The sheet has to be opened again, since its button now offers the opposite action.
  ASSERT_TRUE(driver.tapText("更多"));
  ASSERT_TRUE(driver.pressAlertButton("取消我的好友"));
  driver.settle();
  EXPECT_FALSE(card->isExist_collection(ann->person_id));
  sandbox.advance(2.1);
  driver.settle();

  // A call makes the person a recent contact of the device, not of the server.
  const auto recent = counter(kNotifyAddFavoriteLocal);
  // The card has two phone rows; the mobile one is found by its label, so the order of the cells
  // does not matter.
  std::shared_ptr<PhoneCell> mobile;
  for (const auto& row : driver.findAllByClass<PhoneCell>()) {
    if (row->lblKey()->text() == "手机") mobile = row;
  }
  ASSERT_TRUE(mobile);
  EXPECT_EQ(mobile->lblValue()->text(), "138 0000 0001");
  ASSERT_TRUE(driver.tap(mobile->btnCall()));
  ASSERT_FALSE(UIApplication::sharedApplication().openedURLs().empty());
  // The spaces are dropped for dialling, though the row shows them.
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs().back(), "telprompt:13800000001");
  EXPECT_EQ(*recent, 1);
}

// A number with an extension dials its main number: the extension glued on would be another,
// valid-looking number. Mail goes to the desktop's mail handler, or, without one, asks for a mail
// account as a phone without one does.
TEST_F(PhoneBookCard, CallsDialTheMainNumberAndMailAsksTheDesktopForAHandler) {
  addPerson("bo.vcf", ";Bo",
            "TEL;TYPE=WORK:0755-8888 6666 转 8012\r\nTEL;TYPE=HOME:10086,1\r\nTEL;TYPE=CELL:+86 10 6552 9988 ext. 31\r\n"
            "EMAIL:bo?cc=boss@home.test\r\n");
  auto bo = bookPerson("Bo");
  ASSERT_TRUE(bo);
  push(VTViewController::create());
  ASSERT_TRUE(PersonCard::open(*nav->topViewController(), bo->dic, bo));
  driver.settle();
  // The left side is what the row shows, the right what is dialled: spaces and dashes go, a
  // leading plus stays, and everything from "转", the comma or "ext." on is cut. "10086,1" dials
  // 10086, not 100861.
  const std::pair<const char*, const char*> dials[] = {{"0755-8888 6666 转 8012", "telprompt:075588886666"},
                                                       {"10086,1", "telprompt:10086"},
                                                       {"+86 10 6552 9988 ext. 31", "telprompt:+861065529988"}};
  auto& application = UIApplication::sharedApplication();
  for (const auto& [shown, dialled] : dials) {
    std::shared_ptr<PhoneCell> row;
    for (const auto& candidate : driver.findAllByClass<PhoneCell>()) {
      if (candidate->lblValue()->text() == shown) row = candidate;
    }
    ASSERT_TRUE(row) << shown;
    ASSERT_TRUE(driver.tap(row->btnCall()));
    ASSERT_FALSE(application.openedURLs().empty());
    EXPECT_EQ(application.openedURLs().back(), dialled);
  }

  // A desktop without a mail handler: the toast, and the mail address of the system.
  std::vector<std::string> handed;
  // Captured by reference below, so turning it true later changes the desktop's answer without
  // installing the handlers again.
  bool mailHandler = false;
  // The first function says whether the desktop can open a scheme, here all but mailto; the second
  // records what it was given and reports success.
  application.setDesktopURLHandlers({[&](const std::string& scheme) { return scheme != "mailto" || mailHandler; },
                                     [&](const std::string& url) {
                                       handed.push_back(url);
                                       return true;
                                     }});
  ASSERT_TRUE(driver.tapText("bo?cc=boss@home.test"));
  EXPECT_EQ(driver.shownToast(), "请设置邮件账户！");
  // Compared as a whole list: exactly one address was handed over, and it names no recipient.
  EXPECT_EQ(handed, std::vector<std::string>{"mailto://"});
  // With one, it takes the address as the only recipient.
  mailHandler = true;
  ASSERT_TRUE(driver.tapText("bo?cc=boss@home.test"));
  // The marks "?", "=" and "@" are escaped. Left bare, "?cc=" would begin the header fields of a
  // mailto address and add a second recipient.
  EXPECT_EQ(handed.back(), "mailto:bo%3Fcc%3Dboss%40home.test");
  // The handlers refer to local variables of this test, so they have to be removed before it ends.
  application.setDesktopURLHandlers({});
}

TEST_F(PhoneBookCard, ADirectoryPersonIsSavedAsANewPhoneBookContact) {
  auto card = colleagueCard();
  // Noted before the editor opens, as the values its fields and the saved entry are compared with.
  const Value shown = card->dicCurrentTenant();
  const std::string number = shownPhone(*card);
  ASSERT_FALSE(number.empty());
  ASSERT_TRUE(chooseSave("增加新联系人"));
  auto edit = editor();
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->title(), "添加手机联系人");
  ASSERT_TRUE(edit->fieldLabelled("名") && edit->fieldLabelled("手机") && edit->fieldLabelled("邮箱"));
  EXPECT_EQ(edit->fieldLabelled("名")->text(), shown["name"]);
  EXPECT_EQ(edit->fieldLabelled("公司")->text(), shown["tenant_name"]);
  EXPECT_EQ(edit->fieldLabelled("手机")->text(), number) << "the number deciphered";
  EXPECT_TRUE(driver.saveScreenPNG("contacts/new-phone-contact.png"));

  ASSERT_TRUE(driver.tapText("完成"));
  driver.settle();
  EXPECT_EQ(nav->topViewController(), card);
  EXPECT_TRUE(driver.showsMessage("保存成功"));
  // Looked up in the book again, so this shows what was stored and not what the editor held.
  auto saved = bookPerson(shown["name"]);
  ASSERT_TRUE(saved) << "the phone book holds the person";
  EXPECT_EQ(saved->phones, Value::array({{{"手机", number}}}));
}

TEST_F(PhoneBookCard, SavingIntoAPickedContactKeepsItsNameAndLinesAndARefusalPointsToTheSettings) {
  // Ann has a home number but no mobile one, so the colleague's number fills a free label. The
  // note is a line the editor does not show.
  addPerson("ann.vcf", ";Ann", "TEL;TYPE=HOME:010-1234\r\nNOTE:met at the fair\r\n");
  auto card = colleagueCard();
  const std::string number = shownPhone(*card);
  ASSERT_TRUE(chooseSave("添加到现有联系人"));
  std::shared_ptr<ABPeoplePickerNavigationController> picker;
  ASSERT_TRUE(until([&] {
    return (picker = std::dynamic_pointer_cast<ABPeoplePickerNavigationController>(card->presentedViewController())) != nullptr;
  }));
  driver.settle();
  // The picker lists the book's people, and Ann is the only one there.
  ASSERT_EQ(picker->people().size(), 1u);
  ASSERT_TRUE(driver.tapText("Ann"));
  auto edit = editor();
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->fieldLabelled("名")->text(), "Ann") << "a name the contact has stays";
  EXPECT_EQ(edit->fieldLabelled("住宅")->text(), "010-1234");
  EXPECT_EQ(edit->fieldLabelled("手机")->text(), number);
  ASSERT_TRUE(driver.tapText("完成"));
  driver.settle();
  EXPECT_TRUE(driver.showsMessage("保存成功"));
  // Saving must change only what was added: the note has to survive in the file beside the new
  // number.
  const std::string text = fileText("ann.vcf");
  EXPECT_NE(text.find("NOTE:met at the fair"), std::string::npos) << text;
  EXPECT_NE(text.find(number), std::string::npos) << text;
  // Two phones: the home number Ann had and the colleague's mobile number.
  EXPECT_EQ(bookPerson("Ann")->phones.size(), 2u);
  sandbox.advance(2.1);
  driver.settle();

  // Access is withdrawn while the card stays open, and the next save has to notice it: an alert
  // comes instead of the editor, and its button leads to the settings.
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusDenied);
  ASSERT_TRUE(chooseSave("增加新联系人"));
  ASSERT_TRUE(until([&] { return driver.findByText(kRefused) != nullptr; }));
  EXPECT_EQ(nav->topViewController(), card) << "no editor without access";
  ASSERT_TRUE(driver.pressAlertButton("设置"));
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs().back(), "app-settings:");
}

}  // namespace
