// The seam between the client and the app server, one row per action the client sends: the row drives
// the client's own code that builds and sends the request (a screen's request, a helper, the shell),
// through the client's request layer, against the real local server signed in with a real session,
// and checks that the server accepted it and that the answer gave the client the fields it reads.
// A new action brings its row: the last test holds the server's action table against this one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <set>

#include "app/chat/ChatViewController.h"
#include "platform/services/im/IMConversation.h"
#include "platform/services/im/IMGroup.h"
#include "app/contacts/ContactDetailViewController.h"
#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/MyCollectionViewController.h"
#include "app/contacts/MyInfoViewController.h"
#include "app/contacts/RecentContactsList.h"
#include "app/contacts/VTContactManager.h"
#include "app/contacts/VTDepartmentTableViewController.h"
#include "app/core/AliyunOssMng.h"
#include "app/core/LocalImageMng.h"
#include "app/core/WebService.h"
#include "app/im/ImManager.h"
#include "app/im/groups/DiscussionGroups.h"
#include "app/im/groups/SelectMemberController.h"
#include "app/messages/LightAppSettingController.h"
#include "app/messages/MessageViewController.h"
#include "app/messages/MsgBackView.h"
#include "app/messages/MsgDetailViewController.h"
#include "app/scan/FeedbackController.h"
#include "app/search/SearchHelper.h"
#include "app/search/VTContactSearchViewController.h"
#include "app/settings/DeviceMngController.h"
#include "app/settings/MainSettingViewController.h"
#include "app/settings/MsgNoticeViewController.h"
#include "app/settings/SafePwdViewController.h"
#include "app/settings/VTGestureCode.h"
#include "app/settings/VTGestureCodeViewController.h"
#include "app/signin/LoginVerifyCodeViewController.h"
#include "app/signin/BindPhoneViewController.h"
#include "app/signin/InputPhoneViewController.h"
#include "app/signin/RemoveBindViewController.h"
#include "app/signin/SetPwdViewController.h"
#include "app/workbench/UsualSelectViewController.h"
#include "app/workbench/UsualViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/PlaceholderTextView.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "server/Actions.h"
#include "tests/app/contract/ContractFixture.h"

namespace {

// Checks the client's requests against the real local app server with a table that has one row per
// action. A parameterised test runs each row on its own fixture. A row typically signs in, opens a
// screen or calls a helper, and takes the answer with accepted(), which looks only at exchanges
// after the last mark(); the mark therefore has to come before the send. expectFields then checks
// the parts of the answer the client reads. The server and its data are shared by all rows, so
// rows that change account settings use colleague numbers of their own. Two plain tests compare
// the server's action table with the rows and with the fake server.
struct Row {
  std::string action;  // the server's name of the action
  std::function<void(ContractTest&)> run;
};

// What the client read of an answer, field by field: each must be there with the kind it reads.
void expectFields(const Value& record, const std::vector<std::pair<const char*, Value::value_t>>& fields,
                  const std::string& where) {
  // An ASSERT leaves only the function it stands in. A failure here ends this helper and marks the
  // test as failed, but the row that called it goes on with its next line.
  ASSERT_TRUE(record.is_object()) << where << ": " << record.dump();
  for (const auto& [key, kind] : fields) {
    // The key has to be proven present first, because operator[] on a const JSON object has no
    // defined result for a missing key.
    ASSERT_TRUE(record.contains(key)) << where << " lacks " << key << ": " << record.dump();
    const Value::value_t got = record[key].type();
    // JSON numbers come in three kinds, and a parsed 5 is number_unsigned while the rows ask for
    // number_integer. Comparing kinds exactly would reject it, so any number is taken where a
    // number is wanted.
    const bool number = kind == Value::value_t::number_integer || kind == Value::value_t::number_unsigned ||
                        kind == Value::value_t::number_float;
    if (number) {
      EXPECT_TRUE(record[key].is_number()) << where << "." << key << ": " << record.dump();
    } else {
      EXPECT_EQ(got, kind) << where << "." << key << ": " << record.dump();
    }
  }
}

constexpr auto kText = Value::value_t::string;
// Stands for a number of any kind, since expectFields does not tell integer, unsigned and float
// apart. The other three constants are matched exactly.
constexpr auto kNumber = Value::value_t::number_integer;
constexpr auto kList = Value::value_t::array;
constexpr auto kRecord = Value::value_t::object;

// Adds the steps that several rows share. Rows get a ContractTest&, so those that need makeGroup()
// or describeGroup() cast it down to this class; that holds because the rows are run only from the
// TEST_P of ContractRow, which passes its own object.
class ContractRow : public ContractTest, public ::testing::WithParamInterface<Row> {
 public:
  // The demo user's message of an app, posted with the server's own command: its id and serial number.
  static std::pair<std::string, std::string> postMessage(const std::string& userId, const std::string& app) {
    // Runs the server's program to its end on the running server's data folder, so the message
    // lands in the same store the client's requests are answered from.
    const auto run = LocalAppServer::runToEnd(
        {"--data", server().dataDir(), "--post-message",
         Value{{"bmr_user_id", userId}, {"app_code", app}, {"msg_type", "text"}, {"msg_content", {{"content", "合同评审"}}}}
             .dump()});
    // A failed run is reported but does not stop the row; the parsing below then finds no text to
    // cut and gives two empty strings.
    EXPECT_EQ(run.status, 0) << run.err;
    // "posted message N, sn S"
    const auto id = run.out.find("posted message ");
    const auto comma = run.out.find(", sn ");
    if (id == std::string::npos || comma == std::string::npos) return {};
    // 5 is the length of ", sn " and 15 below that of "posted message ". For "posted message 12,
    // sn ab" the comma stands at 17, so the id is the 17 - 0 - 15 = 2 characters "12" and the
    // serial number starts at 22. The line end is trimmed from the serial number afterwards.
    std::string sn = run.out.substr(comma + 5);
    while (!sn.empty() && (sn.back() == '\n' || sn.back() == ' ')) sn.pop_back();
    return {run.out.substr(id + 15, comma - id - 15), sn};
  }

  // A directory person as the directory lists it (colleague n has the id n + 1).
  static Value person(int n) {
    // The two ids differ by one: person(20) has the id "21" and the bmr_user_id "u10020".
    return {{"id", std::to_string(n + 1)}, {"bmr_user_id", colleague(n)}, {"name", "同事"}, {"org_id", "1"}};
  }

  // The light app's parameters a group is made with.
  inline static const Value kGroupParams = {
      {"name", "合同评审"},
      {"businessId", "contract-1"},
      {"topic", {{"title", "合同评审"}, {"description", "采购合同"}, {"openUrl", "http://example.test/c/1"}}}};

  // The group's first record, as the chat screen stores it after the group was made (mode 0).
  void describeGroup(const std::string& group) {
    // The members given are im10000 and the two colleagues that makeGroup() picks, so this fits a
    // group made by makeGroup() for the demo user. Rows that need the group's record call it right
    // after that.
    mark();
    DiscussionGroups::requestSetDiscussionGroupInfo(kGroupParams, IMGroup{group, "", "im10000", {"im10000", "im10001", "im10002"}},
                                                    "", "", 0);
    accepted("set-discussion-group-info");
  }

  // A discussion group of the signed-in user with colleagues 1 and 2, made the client's way.
  std::string makeGroup() {
    auto select = SelectMemberController::create();
    select->setDicData(kGroupParams);
    // The picked people live in the shared contact manager and not in the screen, so they must be
    // set before the request. They stay there afterwards, and a row that wants other people has to
    // replace them.
    VTContactManager::sharedInstance().setArrContacts(
        Value::array({Value{{"imUserId", "im10001"}}, Value{{"imUserId", "im10002"}}}));
    show(select);
    mark();
    select->requestCreateDiscussionGroup();
    const Value data = accepted("create-discussion-group");
    // Gives "" when the answer has no group_id, which the create-discussion-group row checks for.
    return data.value("group_id", "");
  }
};

// The table is built at the first call and then kept, so it is ready whenever googletest asks for
// the parameters. The coverage test reads the very same rows.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // --- Sign-in and account binding
      {"login",
       [](ContractTest& t) {
         auto screen = t.show(VTViewController::create());
         t.mark();
         // The sign-in request is itself the subject here, so the row sends it through the client
         // and does not use signInAs(), which has the server make the session directly.
         VTViewController_Login::requestLogin(*screen, LocalAppServer::kDemoPhone, ContractTest::server().demoPassword(),
                                              VTViewController_Login::kLoginByPassword, "");
         const Value data = t.accepted("login");
         expectFields(data["user_info"],
                      {{"bmr_user_id", kText}, {"tenant_id", kText}, {"tenant_code", kText}, {"phone", kText},
                       {"im", kRecord}, {"cloud", kRecord}, {"protected", kNumber}, {"often_device", kNumber}},
                      "login");
         // What the sign-in processing took from it.
         EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined());
         EXPECT_EQ(ContractTest::defaults().stringForKey(kUserDefaultsBmrUserId), LocalAppServer::kDemoUserId);
         EXPECT_EQ(Bmr_Host(), ContractTest::server().baseURL());
         // The session cookie has to have reached the device's store as well; later requests are
         // tied to the user through it.
         EXPECT_FALSE(ContractTest::sessionToken().empty());
       }},
      {"check-phone",
       [](ContractTest& t) {
         // Before a sign-in by code ("0": the number has an account) and before a binding ("1": it is free).
         auto entry = InputPhoneViewController::create();
         // Set before the screen is shown, so that the check is already the one for a sign-in when
         // the request is built.
         entry->setIsLoginAction(true);
         t.show(entry);
         t.driver.type(entry->txtf_phone(), "13800000000");
         t.mark();
         entry->requestCheckPhone();
         t.accepted("check-phone");
         // accepted() returns only after the client's completion has run and the screens have
         // settled, so a screen pushed by the answer is already on top of the stack.
         EXPECT_TRUE(std::dynamic_pointer_cast<LoginVerifyCodeViewController>(t.nav->topViewController()))
             << "the code screen follows";
         t.signInAs(ContractTest::colleague(2));
         // show() builds a new navigation controller each time and stores it in nav, so the check
         // at the end of the row looks at the binding's stack and not at the one of the sign-in
         // above.
         auto binding = t.show(BindPhoneViewController::create());
         t.driver.type(binding->txtf_phone(), "13700002002");
         t.mark();
         binding->requestCheckPhone();
         t.accepted("check-phone");
         EXPECT_TRUE(std::dynamic_pointer_cast<LoginVerifyCodeViewController>(t.nav->topViewController()));
       }},
      {"get-captcha",
       [](ContractTest& t) {
         // The code screen asks for its code as it opens.
         auto screen = LoginVerifyCodeViewController::create();
         screen->setCodeType(1);
         screen->setIs_login_operation(true);
         // Cuts the three characters of "+86" from the full number; the screen gets the country
         // code separately in the next line.
         screen->setStrPhoneNumber(LocalAppServer::colleaguePhone(3).substr(3));  // as shown: no country code
         screen->setCode("+86");
         // The mark has to come before show(), because opening the screen sends the request. A
         // later mark would leave that exchange behind it, and accepted() would wait for another.
         t.mark();
         t.show(screen);
         t.accepted("get-captcha");
         // The client keeps its count of requested codes as text in the defaults, hence "1" and
         // not 1 after one request.
         EXPECT_EQ(ContractTest::defaults().dictionaryForKey(LoginVerifyCodeViewController::kDailyRecordKey)["times"], "1");
       }},
      {"verify-captcha",
       [](ContractTest& t) {
         t.signInAs(ContractTest::colleague(4));
         auto screen = LoginVerifyCodeViewController::create();
         // The code type decides what a complete code is sent as: with 3 it goes out as
         // verify-captcha, with 2 in the next row as bind-phone.
         screen->setCodeType(3);
         screen->setStrPhoneNumber(LocalAppServer::colleaguePhone(4).substr(3));
         screen->setCode("+86");
         t.show(screen);
         // No mark is needed before this, since signInAs() ends with one and the screen was opened
         // after it.
         t.accepted("get-captcha");
         t.mark();
         t.driver.type(screen->txtf_code(), "1234");  // the fourth digit sends it
         t.accepted("verify-captcha");
       }},
      {"bind-phone",
       [](ContractTest& t) {
         t.signInAs(ContractTest::colleague(5));
         const std::string phone = "+8613700005005";
         auto screen = LoginVerifyCodeViewController::create();
         // The number is given with spaces and without its country code, yet the stored value must
         // be "+8613700005005". The row so also covers that the client joins the two parts and
         // drops the spaces.
         screen->setCodeType(2);
         screen->setStrPhoneNumber("137 0000 5005");
         screen->setCode("+86");
         t.show(screen);
         t.accepted("get-captcha");
         t.mark();
         t.driver.type(screen->txtf_code(), "1234");
         t.accepted("bind-phone");
         EXPECT_EQ(ContractTest::defaults().stringForKey(kBindPhone), phone);
         // A successful binding also switches account protection on in the client's defaults, not
         // just the phone number.
         EXPECT_TRUE(ContractTest::defaults().boolForKey(kUserDefaultsAccountProtectStatus));
       }},
      {"unbind-phone",
       [](ContractTest& t) {
         t.signInAs(ContractTest::colleague(7));
         auto screen = t.show(RemoveBindViewController::create());
         t.mark();
         screen->requestRemoveBind();
         t.accepted("unbind-phone");
         EXPECT_EQ(ContractTest::defaults().stringForKey(kBindPhone), "");
       }},
      {"set-password",
       [](ContractTest& t) {
         t.signInAs(ContractTest::colleague(8));
         auto screen = SetPwdViewController::create();
         screen->setType(2);
         t.show(screen);
         screen->txtf_pwd()->setText("澄帆置业演示密码一二三四五六七八九十");  // 20 characters, 60 bytes
         // The confirmation is read back from the first field, so the two are equal whatever the
         // field made of the text it was given.
         screen->txtf_pwd_confirm()->setText(screen->txtf_pwd()->text());
         t.mark();
         screen->requestSetPwd();
         t.accepted("set-password");
       }},
      {"verify-password",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         auto screen = t.show(VTViewController::create());
         std::optional<std::string> answered;
         // The server's acceptance alone does not show that the client acted on it. The
         // notification does, as it is what the waiting screen is told by.
         NSNotificationCenter::defaultCenter().addObserver(&t, "NotifyVerifyPasswordFinishForgetGestureCipher",
                                                           [&](const NSNotification&) { answered = "told"; });
         t.mark();
         Utility::requestVerifyPassword(screen, LocalAppServer::kDemoPhone, ContractTest::server().demoPassword(), 0, 1);
         t.accepted("verify-password");
         // Must happen before the row ends: the block refers to the local variable answered, and a
         // later notification would write to it after it is gone.
         NSNotificationCenter::defaultCenter().removeObserver(&t);
         EXPECT_TRUE(answered);
       }},
      {"set-account-protect-status",
       [](ContractTest& t) {
         t.signInAs(ContractTest::colleague(9));
         auto screen = t.show(VTViewController::create());
         t.mark();
         // Switched off first and then on again, so both directions are sent and the stored flag
         // is seen to change each time.
         Utility::requestSetAccountProtectStatus(false, true, screen, nullptr);
         t.accepted("set-account-protect-status");
         EXPECT_FALSE(ContractTest::defaults().boolForKey(kUserDefaultsAccountProtectStatus));
         // exchange() returns the first match since the mark. Without a new mark the second
         // accepted() would find the earlier request again and return its answer.
         t.mark();
         Utility::requestSetAccountProtectStatus(true, true, screen, nullptr);
         t.accepted("set-account-protect-status");
         EXPECT_TRUE(ContractTest::defaults().boolForKey(kUserDefaultsAccountProtectStatus));
       }},

      // --- The shell
      {"get-user-info",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         // Empties the stored phone, so that the number compared at the end can only have come
         // from this answer and not from the sign-in.
         ContractTest::defaults().setString("", kBindPhone);
         t.appDelegate->requestGetUserInfo(false);
         const Value data = t.accepted("get-user-info");
         expectFields(data["user_info"],
                      {{"bmr_user_id", kText}, {"page_code", kText}, {"phone", kText}, {"protected", kNumber},
                       {"often_device", kNumber}, {"gesture_password", kText}, {"gesture_enable", kNumber},
                       {"gesture_time_interval", kNumber}, {"im", kRecord}, {"cloud", kRecord},
                       {"tenant_logo_url", kText}, {"address_enable", kNumber}, {"forced_protected", kNumber}},
                      "get-user-info");
         EXPECT_EQ(ContractTest::defaults().stringForKey(kBindPhone), LocalAppServer::kDemoPhone);
         // The answer for the demo user must not make the shell put up an alert.
         EXPECT_FALSE(t.appDelegate->isAlertShow());
       }},
      {"logoff",
       [](ContractTest& t) {
         t.signInAs(ContractTest::colleague(10));
         // The token is kept from before the request, because the device may have dropped its
         // cookie afterwards. sessionAlive() then asks the server with this token and puts the
         // device's own cookies back.
         const std::string token = ContractTest::sessionToken();
         t.appDelegate->request_logoff();
         t.accepted("logoff");
         EXPECT_FALSE(t.sessionAlive(token));
       }},
      {"pv",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         t.appDelegate->upload_device_info();
         t.accepted("pv");
       }},
      {"update-device-token",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         // Stores a token first, so the request has one to report.
         ContractTest::defaults().setString("0f3a9c", kDeviceToken);
         t.appDelegate->request_update_device_token();
         t.accepted("update-device-token");
       }},
      {"upgrade",
       [](ContractTest& t) {
         // There is no sign-in in this row: the update check has to be accepted without a session.
         t.appDelegate->request_check_update_by_local(false, 1);
         const Value data = t.accepted("upgrade");
         // version_code is a number and version a text, so the two cannot be swapped without this
         // check failing.
         expectFields(data["upgrade"], {{"version_code", kNumber}, {"downloadurl", kText}, {"remark", kText},
                                        {"version", kText}, {"forced", kNumber}},
                      "upgrade");
       }},
      {"get-cfn-launch-config",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         t.appDelegate->requestCfnLaunchConfig();
         t.accepted("get-cfn-launch-config");
       }},
      {"get-launch-config",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         t.appDelegate->getConfigImage();
         t.accepted("get-launch-config");
       }},
      {"get-activity-config",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         t.appDelegate->getActivityConfig();
         t.accepted("get-activity-config");
       }},
      {"upload-events",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         // Puts one event into the log, so the upload has something to deliver.
         Utility::saveEvens("20000_00_02", Value(), 0, 0, 0);
         t.appDelegate->uploadEvents(false);
         t.accepted("upload-events");
         // Waits for the log to empty and does not look just once, since the events may be removed
         // a moment after the answer was handled.
         EXPECT_TRUE(t.box().runUntil([] { return Utility::oldestEvents(50).empty(); }))
             << "the delivered events leave the log";
       }},

      // --- Settings
      {"get-pattern-lock",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         auto screen = t.show(SafePwdViewController::create());
         // The mark follows show(), so that a request the screen may send while opening is not
         // taken for the one called here.
         t.mark();
         screen->request_get_gesture_config();
         const Value data = t.accepted("get-pattern-lock");
         expectFields(data["config"], {{"password", kText}, {"enable", kNumber}}, "get-pattern-lock");
       }},
      {"set-pattern-lock",
       [](ContractTest& t) {
         t.signInAs(ContractTest::colleague(11));
         auto screen = VTGestureCodeViewController::initWithGestureMode(0);
         t.show(screen);
         t.mark();
         // The pattern is the text of the touched points in their order. It is checked in the
         // client's own store first and then after a trip through the server.
         screen->request_set_gesture(std::string("01258"), true);
         t.accepted("set-pattern-lock");
         EXPECT_EQ(VTGestureCode::get_gestureCode(), "01258");
         EXPECT_TRUE(VTGestureCode::get_screenStatus());
         // The settings screen reads the same pattern back through the server's cipher.
         VTGestureCode::set_gestureCode(std::string());
         // With the stored pattern emptied and the lock switched off, the values expected at the
         // end can only come from the server's answer.
         VTGestureCode::set_screenStatus(false);
         auto settings = t.show(SafePwdViewController::create());
         t.mark();
         settings->request_get_gesture_config();
         t.accepted("get-pattern-lock");
         EXPECT_EQ(VTGestureCode::get_gestureCode(), "01258");
         EXPECT_TRUE(VTGestureCode::get_screenStatus());
       }},
      {"get-message-notification-config",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         Utility::requestGetMsgNotifyConfig(false, true);
         t.accepted("get-message-notification-config");
         // Only the kind is checked, because the number itself depends on the setting the demo
         // user has on the server.
         EXPECT_TRUE(ContractTest::defaults().objectForKey("ud_msg_push_config_free").is_number());
       }},
      {"set-message-notification-config",
       [](ContractTest& t) {
         t.signInAs(ContractTest::colleague(12));
         auto screen = t.show(MsgNoticeViewController::create());
         // A switch made by hand stands in for the one on the screen. The handler tells the
         // settings apart by the tag and takes the new value from the switch, so both are set
         // before the call.
         auto toggle = UISwitch::create();
         toggle->setTag(MsgNoticeViewController::kFreeTag);
         toggle->setOn(false);
         t.mark();
         screen->switch_touchUpInside(*toggle);
         const Value data = t.accepted("set-message-notification-config");
         // If msg_freed were missing, value() would give null, which is not equal to 0, so the
         // check fails for a missing field as well as for a wrong one.
         EXPECT_EQ(data["config"].value("msg_freed", Value()), 0);
       }},
      {"set-main-page",
       [](ContractTest& t) {
         t.signInAs(ContractTest::colleague(13));
         auto screen = t.show(MainSettingViewController::create());
         // Sets the selection directly, as if the page had been picked. The same code must be in
         // the defaults once the server has accepted it.
         screen->setCode_selected("200200");
         t.mark();
         screen->requestSetMainPage();
         t.accepted("set-main-page");
         EXPECT_EQ(ContractTest::defaults().stringForKey(kStartPageCode), "200200");
       }},
      {"get-device-list",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         auto screen = t.show(DeviceMngController::create());
         t.mark();
         screen->requestGetDeviceList();
         t.accepted("get-device-list");
         // Needed before entry 0 is read, since indexing an empty JSON array has no defined
         // result. Signing in has registered this device, so the list should have at least one
         // entry.
         ASSERT_FALSE(screen->arrDevice().empty());
         expectFields(screen->arrDevice()[0],
                      {{"device_id", kText}, {"device_name", kText}, {"last_login_time", kNumber}}, "devices");
       }},
      {"del-device",
       [](ContractTest& t) {
         // A second device of the user, then the list, then that device removed from it.
         ContractTest::server().signInDevice(ContractTest::colleague(14), "device-other");
         // This device signs in last, so the session in the cookie store is its own and not that
         // of device-other.
         t.signInAs(ContractTest::colleague(14));
         auto screen = t.show(DeviceMngController::create());
         t.accepted("get-device-list");
         // A copy and not a reference: the removal changes the screen's list, and the old size is
         // needed for the comparison at the end.
         const Value devices = screen->arrDevice();
         std::optional<std::size_t> other;
         // The device is looked up by its id, so the row does not depend on the order in which the
         // server lists devices.
         for (std::size_t i = 0; i < devices.size(); ++i) {
           if (devices[i].value("device_id", "") == "device-other") other = i;
         }
         ASSERT_TRUE(other) << devices.dump();
         t.mark();
         // The row of the index path is the position in the screen's list, so it must belong to
         // the same entry as the record passed with it.
         screen->requestDelDevice(devices[*other], NSIndexPath::indexPathForRow(static_cast<NSInteger>(*other), 0));
         t.accepted("del-device");
         EXPECT_EQ(screen->arrDevice().size(), devices.size() - 1);
       }},
      {"update-device",
       [](ContractTest& t) {
         t.signInAs(ContractTest::colleague(15));
         auto screen = t.show(DeviceMngController::create());
         t.accepted("get-device-list");
         t.mark();
         // The rename field's whole length: 30 characters.
         screen->requestModifyDevice("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十", ContractTest::kDevice);
         t.accepted("update-device");
         // Looks at entry 0, which is right as long as no other device of this colleague is listed
         // ahead of this one.
         EXPECT_EQ(screen->arrDevice()[0].value("device_name", ""), "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十");
       }},

      // --- Workbench
      {"get-tenants-v2",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         t.mark();
         WorkbenchHelper::requestAppListV2(0);
         t.accepted("get-tenants-v2");
         // The request hands nothing back to its caller, so the result is read from the cache the
         // client fills from the answer.
         const auto cached = WorkbenchHelper::getCacheAppListV2();
         ASSERT_TRUE(cached);
         const Value groups = (*cached)["data"].value("group", Value());
         // A missing group becomes null, which is not an array, so the row stops here before entry
         // 0 is read.
         ASSERT_TRUE(groups.is_array() && !groups.empty()) << cached->dump();
         expectFields(groups[0], {{"group_type", kText}, {"items", kList}}, "group");
       }},
      {"get-my-often-used",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         // The optional keeps two cases apart: it stays empty if no notification came, and holds a
         // null value if one came without a list.
         std::optional<Value> told;
         NSNotificationCenter::defaultCenter().addObserver(&t, WorkbenchHelper::kGetMyOftenUsedNotification,
                                                           [&](const NSNotification& n) {
                                                             const Value* modules = n.objectAs<Value>();
                                                             told = modules ? *modules : Value();
                                                           });
         WorkbenchHelper::requestGetMyOftenUsed(false, nullptr);
         t.accepted("get-my-often-used");
         // Removed while told still exists, because the block writes to it by reference.
         NSNotificationCenter::defaultCenter().removeObserver(&t);
         ASSERT_TRUE(told);
         EXPECT_TRUE(told->is_array());
       }},
      {"get-all-often-used",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         auto screen = t.show(UsualSelectViewController::create());
         t.mark();
         screen->requestGetAllOftenUsed();
         t.accepted("get-all-often-used");
         ASSERT_FALSE(screen->arrAllCommon().empty());
         expectFields(screen->arrAllCommon()[0], {{"modules", kList}}, "get-all-often-used");
       }},
      {"set-my-often-used",
       [](ContractTest& t) {
         t.signInAs(ContractTest::colleague(16));
         auto select = t.show(UsualSelectViewController::create());
         t.accepted("get-all-often-used");
         // Takes a module the server itself offers, so the id sent back is one it knows.
         const Value first = select->arrAllCommon()[0]["modules"][0];
         t.mark();
         const std::string id = Utility::noneNullString(first["id"]);
         // The two screens send the same action but take the id differently: here it goes in as a
         // number, below as text. The server has to accept what either screen makes of it.
         select->requestSetMyOftenUsed(Value::array({std::stoll(id)}));
         t.accepted("set-my-often-used");
         auto usual = t.show(UsualViewController::create());
         t.mark();
         usual->requestSetMyOftenUsed({id});
         t.accepted("set-my-often-used");
       }},

      // --- Contacts
      {"get-root-address",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         auto screen = ContactMainViewController::create();
         t.show(screen);
         // Opening the screen already asks for the root address, as the next row relies on, so the
         // mark comes after it and only the explicit call is looked at.
         t.mark();
         screen->requestAddress();
         const Value data = t.accepted("get-root-address");
         ASSERT_TRUE(data["address"].is_array() && !data["address"].empty()) << data.dump();
         // Runs the client's own conversion on the answer, since a list that is accepted but gives
         // no paths would leave the contacts tab without departments.
         EXPECT_FALSE(VTContactManager::getAddressData(data["address"]).empty())
             << "the organisation gives paths: " << data.dump();
       }},
      {"get-sub-address",
       [](ContractTest& t) {
         const Value info = t.signInAs(LocalAppServer::kDemoUserId);
         auto contacts = t.show(ContactMainViewController::create());
         // The request comes from the opening of the contacts screen; nothing else has to be
         // called for it.
         const Value root = t.accepted("get-root-address")["address"];
         const Value tenants = VTContactManager::getAddressData(root);
         ASSERT_FALSE(tenants.empty());
         auto screen = VTDepartmentTableViewController::create();
         // An org entry is a path from the top down. Its last element is the department to open,
         // and the whole path goes to the screen in the next line.
         screen->setOrg(tenants[0]["org"][0].back());
         screen->setOrgArray(tenants[0]["org"][0]);
         screen->setOrg_id(Utility::noneNullString(tenants[0]["org_id"]));
         screen->setTenantid(Utility::noneNullString(info["tenant_id"]));
         // The department screen asks as it opens, so it must be fully set up and the mark made
         // before show().
         t.mark();
         t.show(screen);
         t.accepted("get-sub-address");
         // Fails only when both lists are empty: a department may have people but no departments
         // below it, or the other way round.
         EXPECT_FALSE(screen->subDepartments().empty() && screen->people().empty());
         EXPECT_GT(screen->total_count(), 0);
       }},
      {"get-favorite-people",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         auto host = t.show(VTViewController::create());
         auto list = RecentContactsList::create(host, RecentContactsList::Mode::Browse);
         t.mark();
         list->requestFavorite();
         t.accepted("get-favorite-people");
         // The collection screen sends the same action through code of its own, so it is driven
         // separately after a new mark.
         auto friends = t.show(MyCollectionViewController::create());
         t.mark();
         friends->requestCollection();
         t.accepted("get-favorite-people");
       }},
      {"add-favorite-people",
       [](ContractTest& t) {
         t.signInAs(ContractTest::colleague(17));
         auto friends = t.show(MyCollectionViewController::create());
         t.mark();
         friends->requestAddCollection(ContractRow::person(20));
         t.accepted("add-favorite-people");
         auto host = t.show(VTViewController::create());
         // The contacts tab reloads its recent contacts on this notification once the server took one.
         int told = 0;
         NSNotificationCenter::defaultCenter().addObserver(&t, "add_favorite_server",
                                                           [&](const NSNotification&) { ++told; });
         t.mark();
         // Another person than above, so the server does not get the same one twice. The observer
         // was added after the first request had finished, so only this one can raise the count.
         SearchHelper::requestAddFavoritePeople(host, ContractRow::person(21));
         t.accepted("add-favorite-people");
         NSNotificationCenter::defaultCenter().removeObserver(&t);
         EXPECT_EQ(told, 1);
       }},
      {"remove-favorite-people",
       [](ContractTest& t) {
         t.signInAs(ContractTest::colleague(18));
         auto friends = t.show(MyCollectionViewController::create());
         t.mark();
         // The colleague needs an entry before one can be removed.
         friends->requestAddCollection(ContractRow::person(22));
         t.accepted("add-favorite-people");
         t.mark();
         // Fetches the list again, so that the record handed to the removal is the one the server
         // lists and not the one built by person().
         friends->requestCollection();
         t.accepted("get-favorite-people");
         ASSERT_FALSE(friends->arr_collection().empty());
         t.mark();
         friends->requestRemoveCollection(friends->arr_collection()[0].record);
         t.accepted("remove-favorite-people");
       }},
      {"get-contact-detail",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         auto card = ContactDetailViewController::create();
         // The id of person(5) is "6". It is set before show(), as the card asks for its details
         // while opening.
         card->setContact_id(ContractRow::person(5)["id"]);
         t.mark();
         t.show(card);
         const Value data = t.accepted("get-contact-detail");
         ASSERT_FALSE(card->arrTenants().empty()) << data.dump();
         expectFields(card->dicCurrentTenant(), {{"name", kText}, {"phone", kText}, {"orgString", kList}}, "card");
         auto mine = MyInfoViewController::create();
         // The user's own card uses the same action from another screen, so it needs its own mark,
         // set before that screen opens.
         t.mark();
         t.show(mine);
         t.accepted("get-contact-detail");
       }},
      {"edit",
       [](ContractTest& t) {
         t.signInAs(ContractTest::colleague(19));
         auto screen = t.show(MyInfoViewController::create());
         // Waits until the card has its data, so that the answer still on its way cannot overwrite
         // the new name.
         t.accepted("get-contact-detail");
         t.mark();
         screen->setMyName("新的名字");
         const Value data = t.accepted("edit");
         // The stored record of the signed-in user has to take over the name too, since other
         // screens read it from there.
         EXPECT_EQ(VTSessionManager::sharedInstance().loginUserInfo()["name"], "新的名字");
         expectFields(data["user_info"], {{"name", kText}, {"sex", kNumber}, {"avatar", kText}}, "edit");
       }},

      // --- Search
      {"search-contact",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         auto screen = t.show(VTContactSearchViewController::create());
         t.mark();
         screen->requestSearchContact("王", std::nullopt);
         const Value data = t.accepted("search-contact");
         // The checks below read the first group and its first person, so the server's directory
         // must have somebody whom 王 finds.
         ASSERT_TRUE(data["group"].is_array() && !data["group"].empty()) << data.dump();
         expectFields(data["group"][0], {{"contacts", kList}, {"group_name", kText}, {"total_count", kNumber}}, "group");
         expectFields(data["group"][0]["contacts"][0], {{"name", kText}, {"id", kText}, {"bmr_user_id", kText}}, "person");
       }},
      {"voice-search",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         auto screen = t.show(VTContactSearchViewController::create());
         t.mark();
         // A whole spoken sentence and not a bare name, as voice input gives it.
         screen->requestVoiceSearch("打电话给王伟", std::nullopt);
         t.accepted("voice-search");
       }},

      // --- IM groups
      {"create-discussion-group",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         // The cast down to ContractRow is valid because that class is the one running the rows.
         EXPECT_FALSE(static_cast<ContractRow&>(t).makeGroup().empty());
       }},
      {"add-members-to-group",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         const std::string group = static_cast<ContractRow&>(t).makeGroup();
         auto select = SelectMemberController::create();
         // With the id of an existing group the screen adds to that group, where makeGroup() gives
         // it the parameters of a new one.
         select->setDiscussionId(group);
         // Replaces the people makeGroup() left in the shared manager with im10003, who is not in
         // the group yet.
         VTContactManager::sharedInstance().setArrContacts(Value::array({Value{{"imUserId", "im10003"}}}));
         t.show(select);
         t.mark();
         select->requestAddMembersToGroup();
         t.accepted("add-members-to-group");
       }},
      {"set-discussion-group-info",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         const std::string group = static_cast<ContractRow&>(t).makeGroup();
         static_cast<ContractRow&>(t).describeGroup(group);
         // A member change (mode 1) and a rename (mode 2).
         t.mark();
         // im10002 is left out of the members described before, which makes this a change of
         // members.
         DiscussionGroups::requestSetDiscussionGroupInfo(Value(), IMGroup{group, "", "im10000", {"im10000", "im10001"}},
                                                         "", "", 1);
         t.accepted("set-discussion-group-info");
         t.mark();
         // A rename passes no group object, just the new name and the group's id.
         DiscussionGroups::requestSetDiscussionGroupInfo(Value(), std::nullopt, "合同评审二", group, 2);
         t.accepted("set-discussion-group-info");
       }},
      {"get-all-discussions",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         const std::string group = static_cast<ContractRow&>(t).makeGroup();
         // Gives the group its name and topic first, so that the list has a full record to answer
         // with.
         static_cast<ContractRow&>(t).describeGroup(group);
         auto select = SelectMemberController::create();
         // The same parameters the group was made with, so the request is about the same business
         // item.
         select->setDicData(ContractRow::kGroupParams);
         t.show(select);
         t.mark();
         select->requestGetAllDiscussions();
         const Value data = t.accepted("get-all-discussions");
         ASSERT_TRUE(data["discussion_group_info"].is_array() && !data["discussion_group_info"].empty()) << data.dump();
         expectFields(data["discussion_group_info"][0],
                      {{"discussion_group_id", kText}, {"name", kText}, {"joined_member", kList}}, "group");
         // The IM sign-in's list: every group of the user.
         t.mark();
         ImManager::sharedInstance().enterListedGroups();
         t.accepted("get-all-discussions");
       }},
      {"get-discussion-group-info",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         // signInToIm() uses ASSERT, which would end only that method. This wrapper stops the row
         // as well, so no chat screen is opened without a signed-in IM client.
         ASSERT_NO_FATAL_FAILURE(t.signInToIm());
         const std::string group = static_cast<ContractRow&>(t).makeGroup();
         static_cast<ContractRow&>(t).describeGroup(group);
         auto chat = ChatViewController::initWithConversationChatter(group, IMConversation::GroupChat);
         t.mark();
         // Loading the view is enough to send the request, so the chat is never put into a window.
         // The mark has to come before it.
         chat->loadViewIfNeeded();  // a group's chat asks for its record as it loads
         const Value data = t.accepted("get-discussion-group-info");
         expectFields(data["discussion_group_info"], {{"topic", kRecord}, {"joined_member", kList}}, "group");
       }},
      {"get-im-user-info-v2",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         std::optional<Value> records;
         // Guards records, as the receiver may be called on another thread than the one that waits
         // for it.
         std::mutex mutex;
         // Has to be in place before the request, otherwise the records could arrive with nobody
         // to take them.
         WebService::setImUserRecordsReceiver([&](const Value& got) {
           std::lock_guard lock(mutex);
           records = got;
         });
         WebService::syncGetImUserInfo(Value::array({"im10001", "im10002"}));
         t.accepted("get-im-user-info-v2");
         // accepted() shows that the server answered; this waits until the client has also passed
         // the records on.
         EXPECT_TRUE(t.box().runUntil([&] {
           std::lock_guard lock(mutex);
           return records.has_value();
         }));
         // Taken away before the row ends, because the receiver refers to the local mutex and
         // records.
         WebService::setImUserRecordsReceiver(nullptr);
         ASSERT_EQ(records->size(), 2u);
         EXPECT_FALSE((*records)[0].value("name", "").empty());
       }},

      // --- Messages
      {"get-message-list",
       [](ContractTest& t) {
         t.signInAs(ContractTest::colleague(20));
         auto screen = MessageViewController::create();
         t.mark();
         screen->requestGetMsgList(MessageViewController::nowMilliseconds());
         const Value data = t.accepted("get-message-list");
         // No message is posted in this row, so it relies on the server already having threads for
         // colleague 20.
         ASSERT_TRUE(data["message_list"].is_array() && !data["message_list"].empty()) << data.dump();
         expectFields(data["message_list"][0],
                      {{"app_code", kText}, {"app_name", kText}, {"last_msg_content", kText}, {"last_msg_time", kText},
                       {"new_msg_count", kNumber}, {"is_avoid_disturbing", kNumber}},
                      "thread");
       }},
      {"remove-message",
       [](ContractTest& t) {
         const Value info = t.signInAs(ContractTest::colleague(21));
         // Posts a message first, so that the colleague has an approval thread to remove.
         ContractRow::postMessage(ContractTest::colleague(21), "approval");
         auto screen = MessageViewController::create();
         t.mark();
         // The thread is named by user, tenant and app together, with the tenant taken from the
         // signed-in record.
         screen->requesuRemoveMsg(
             {{"bmr_user_id", ContractTest::colleague(21)}, {"tenant_id", info["tenant_id"]}, {"app_code", "approval"}});
         t.accepted("remove-message");
       }},
      {"get-message-detail",
       [](ContractTest& t) {
         const Value info = t.signInAs(ContractTest::colleague(22));
         ContractRow::postMessage(ContractTest::colleague(22), "notice");
         auto screen = MsgDetailViewController::create();
         // The app and the tenant pick the thread, so both are set before the screen is shown and
         // can send anything.
         screen->app_code = "notice";
         screen->tenant_id = Utility::noneNullString(info["tenant_id"]);
         t.show(screen);
         t.mark();
         screen->requestGetMsgDetail("", false, true, 0);
         t.accepted("get-message-detail");
         // The message posted above is what makes the list non-empty; entry 0 must not be read
         // otherwise.
         ASSERT_FALSE(screen->arrDetail().empty());
         expectFields(screen->arrDetail()[0], {{"msg_id", kText}, {"msg_type", kText}, {"msg_time", kText}}, "message");
       }},
      {"get-single-message-detail",
       [](ContractTest& t) {
         const Value info = t.signInAs(ContractTest::colleague(23));
         const auto [id, sn] = ContractRow::postMessage(ContractTest::colleague(23), "notice");
         auto screen = MsgDetailViewController::create();
         screen->app_code = "notice";
         screen->tenant_id = Utility::noneNullString(info["tenant_id"]);
         t.show(screen);
         // Selects the message just posted by the id the server's command printed; the serial
         // number is not needed here.
         screen->setSelected_msg_id(id);
         t.mark();
         screen->requestGetSingleMsgDetail();
         const Value data = t.accepted("get-single-message-detail");
         expectFields(data["detail"], {{"msg_id", kText}, {"msg_content", kRecord}}, "detail");
       }},
      {"delete-message-detail",
       [](ContractTest& t) {
         const Value info = t.signInAs(ContractTest::colleague(24));
         const auto [id, sn] = ContractRow::postMessage(ContractTest::colleague(24), "notice");
         auto screen = MsgDetailViewController::create();
         screen->app_code = "notice";
         screen->tenant_id = Utility::noneNullString(info["tenant_id"]);
         t.show(screen);
         // The deletion starts from a cell, so one is made by hand that carries just the id of the
         // posted message.
         auto cell = MsgDetailCell::create();
         cell->msgid = id;
         t.mark();
         screen->deleteMessage(*cell);
         t.accepted("delete-message-detail");
       }},
      {"get-custom-menu",
       [](ContractTest& t) {
         const Value info = t.signInAs(LocalAppServer::kDemoUserId);
         auto screen = MsgDetailViewController::create();
         screen->app_code = "approval";
         screen->tenant_id = Utility::noneNullString(info["tenant_id"]);
         t.show(screen);
         t.mark();
         screen->requestGetCustomMenu();
         t.accepted("get-custom-menu");
         // The row depends on the server having a menu for the approval app.
         ASSERT_FALSE(screen->arrMenu().empty());
         expectFields(screen->arrMenu()[0], {{"name", kText}, {"url", kText}}, "menu");
       }},
      {"get-app-config",
       [](ContractTest& t) {
         const Value info = t.signInAs(LocalAppServer::kDemoUserId);
         auto screen = LightAppSettingController::create();
         screen->app_code = "approval";
         screen->tenant_id = Utility::noneNullString(info["tenant_id"]);
         t.show(screen);
         t.mark();
         screen->requestGetAppConfig();
         const Value data = t.accepted("get-app-config");
         expectFields(data["config"], {{"is_avoid_disturbing", kNumber}}, "config");
       }},
      {"set-app-config",
       [](ContractTest& t) {
         const Value info = t.signInAs(ContractTest::colleague(25));
         auto screen = LightAppSettingController::create();
         screen->app_code = "approval";
         screen->tenant_id = Utility::noneNullString(info["tenant_id"]);
         t.show(screen);
         t.mark();
         // Changes a stored setting, so it runs as a colleague of its own, while the row above
         // only reads as the demo user.
         screen->requestSetAppConfig(true);
         t.accepted("set-app-config");
       }},

      // --- Feedback
      {"feedback",
       [](ContractTest& t) {
         t.signInAs(LocalAppServer::kDemoUserId);
         // The form is made with a picture, for which a plain 40 by 40 image is enough.
         auto form = FeedbackController::create(UIImage::imageWithColor(UIColor::redColor(), {40, 40}));
         t.show(form);
         form->textViewFeedback()->setText("扫码后没有反应");
         t.mark();
         form->requestFeedback();
         t.accepted("feedback");
       }},
  };
  return table;
}

TEST_P(ContractRow, TheServerAcceptsWhatTheClientSendsAndAnswersWhatItReads) { GetParam().run(*this); }

// Names each case after its action, so a failing or selected case can be told by name and not by
// its position in the table.
INSTANTIATE_TEST_SUITE_P(Actions, ContractRow, ::testing::ValuesIn(rows()), [](const auto& info) {
  std::string name;
  // Test names may hold only letters, digits and underscores, so "get-root-address" becomes
  // "get_root_address". The cast is needed because isalnum is undefined for negative char values.
  // Two actions that differ only in such signs would get the same name.
  for (const char c : info.param.action) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

TEST(ContractTable, EveryActionOfTheServerHasItsRow) {
  std::set<std::string> covered;
  // A set, so an action with two rows counts once and does not upset the comparison of sizes
  // below.
  for (const Row& row : rows()) covered.insert(row.action);
  for (const auto& [action, handler] : cfserver::actionTable()) {
    EXPECT_TRUE(covered.count(action)) << action << " has no row";
  }
  // The loop has shown that every server action has a row. Equal sizes then leave no room for a
  // row whose action the server lacks: with 3 server actions and 4 covered ones, the loop passes
  // and this fails.
  EXPECT_EQ(covered.size(), cfserver::actionTable().size()) << "a row names an action the server does not have";
}

// Tests that run on the fake server are only worth something if it asks for a session in the same
// places. Each action of the real table is compared, so a difference in either direction fails and
// names the action.
TEST(ContractTable, TheStandInServerAsksForASessionWhereTheRealOneDoes) {
  for (const auto& [action, handler] : cfserver::actionTable()) {
    EXPECT_EQ(FakeAppServer::opensWithoutSession(action), cfserver::isOpenAction(action)) << action;
  }
}

}  // namespace
