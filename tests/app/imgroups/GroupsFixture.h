#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "app/core/BmrHost.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/VTKeys.h"
#include "app/core/VTViewController.h"
#include "app/im/ImManager.h"
#include "app/im/groups/DiscussionGroups.h"
#include "app/im/groups/MemDetailController.h"
#include "app/im/groups/SelectMemberController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "server/Wire.h"
#include "tests/server/ServerClient.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/prosody/ProsodyServer.h"
#include "tests/support/ui/UIDriver.h"

// One colleague of the demo tenant as the app server signed them in, with an IM client of their own.
struct Colleague {
  std::string bmrUserId;
  std::string userId;  // the directory's id of the person, which opens the person card
  std::string name;
  std::string imUser;
  std::string imPassword;
  std::string session;  // the app server's session of the colleague's sign-in
  std::unique_ptr<IMClient> im;
};

// The discussion screens against the real local app server on a real Prosody. The device's user is
// `me`; the IM calls of the screens go to my own IM client.
class GroupsTest : public AppSandboxTest {
 protected:
  using Json = cfserver::Json;

  static void SetUpTestSuite() {
    LocalAppServer::Config config;
    config.extraArguments = ProsodyServer::shared().appServerArguments();
    appServer = new LocalAppServer(config);
  }
  static void TearDownTestSuite() {
    delete appServer;
    appServer = nullptr;
  }

  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    appServer->pointDeploymentHere();
    NSBundle::mainBundle().overrideDeployment({{"server", {{"https_default", false}}}});
    setBmr_Host(appServer->baseURL());
    CrashReporter::sharedInstance().reset();
    CrashReporter::sharedInstance().startWithAppId("groups-test", "test", false);
  }
  void TearDown() override {
    ImManager::sharedInstance().setClientForTesting(nullptr);
    ImManager::sharedInstance().setIsImInitSuccess(false);
    ImManager::sharedInstance().setArrImUsers(nullptr);
    sandbox.runUntilIdle();
    for (auto& person : people_) {
      if (person->im) person->im->logout(false);
    }
    Reachability::setOverride(std::nullopt);
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
    UIApplication::sharedApplication().reset();
  }

  // Colleague `i` of the demo tenant (0 is the demo user), signed in on the app server and, unless
  // asked not to, on IM.
  Colleague& colleague(int i, bool signInToIm = true) {
    ServerClient client{appServer->port()};
    Json body = {{"device_id", "device-" + std::to_string(i)}, {"platform", "1"}, {"device_name", "test"},
                 {"os_version", "1"},  {"device_token", ""},  {"tenant_code", ""}};
    if (i == 0) {
      body.update({{"login_type", "0"}, {"user_code", LocalAppServer::kDemoPhone}, {"password", appServer->demoPassword()}});
    } else {
      const std::string phone = "+86139" + std::to_string(10000000 + i * 137);
      EXPECT_EQ(client.post("get-captcha", {{"phone", phone}, {"device_id", body["device_id"]}}).code(), 1);
      body.update({{"login_type", "1"}, {"user_code", phone}, {"password", "1234"}});
    }
    const auto answer = client.post("login", body);
    EXPECT_EQ(answer.code(), 1) << answer.envelope.dump();
    auto person = std::make_unique<Colleague>();
    const Json info = answer.data()["user_info"];
    person->bmrUserId = info["bmr_user_id"];
    const Json id = info.value("id", Json());
    person->userId = id.is_string() ? id.get<std::string>() : id.is_number() ? id.dump() : "";
    person->session = client.session(person->bmrUserId);
    person->name = info.value("name", "");
    person->imUser = info["im"]["im_user_id"];
    person->imPassword =
        cfserver::decipher(info["im"]["im_user_password"].get<std::string>(), client.secrets().appKeyText).value_or("");
    person->im = IMClient::create();
    ProsodyServer& s = ProsodyServer::shared();
    EXPECT_FALSE(person->im->initializeSDKWithOptions(s.clientOptions(sandbox.path("im-" + person->imUser))));
    if (signInToIm) {
      EXPECT_FALSE(person->im->login(person->imUser, person->imPassword));
    }
    people_.push_back(std::move(person));
    return *people_.back();
  }

  // The device belongs to `who`: the stored keys the screens read, IM on, and the IM directory.
  void deviceOf(const Colleague& who) {
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(who.bmrUserId, kUserDefaultsBmrUserId);
    appServer->useSessionOnDevice(who.session);
    defaults.setObject(who.imUser, ImManager::kImUserIdKey);
    defaults.setObject(true, ImManager::kImEnableKey);
    defaults.setObject(Value{{"name", who.name}}, kUserInfo);
    ImManager::sharedInstance().setClientForTesting(who.im.get());
    ImManager::sharedInstance().setIsImInitSuccess(true);
    Value users = Value::array();
    for (const auto& person : people_) {
      users.push_back({{"imUserId", person->imUser}, {"name", person->name}, {"avatar", ""},
                       {"userId", person->userId}, {"bmrUserId", person->bmrUserId}});
    }
    ImManager::sharedInstance().setArrImUsers(std::make_shared<const Value>(users));
  }

  // A group made by the app server for `owner` with `members`; its id.
  std::string makeGroup(const Colleague& owner, const std::vector<const Colleague*>& members,
                        const std::string& name = "项目周会") {
    Json ids = Json::array();
    for (const Colleague* m : members) ids.push_back(m->imUser);
    ServerClient client{appServer->port()};
    const auto made = client.postWithSession(owner.session, "create-discussion-group",
                                  {{"bmr_user_id", owner.bmrUserId},
                                   {"group", {{"group_name", name}, {"desc", ""}, {"owner", owner.imUser}, {"members", ids}}}});
    EXPECT_EQ(made.code(), 1) << made.envelope.dump();
    return made.code() == 1 ? made.data()["group_id"].get<std::string>() : std::string();
  }

  // The group's record as the app server keeps it, read as `who`.
  Json record(const Colleague& who, const std::string& groupId) {
    ServerClient client{appServer->port()};
    const auto answer = client.postWithSession(who.session, "get-discussion-group-info",
                                    {{"bmr_user_id", who.bmrUserId}, {"discussion_group_id", groupId}});
    EXPECT_EQ(answer.code(), 1) << answer.envelope.dump();
    return answer.code() == 1 ? answer.data()["discussion_group_info"] : Json();
  }

  static std::vector<std::string> joined(const Json& record) {
    std::vector<std::string> names;
    for (const Json& m : record.value("joined_member", Json::array())) names.push_back(m.value("im_user_id", ""));
    return names;
  }

  // The reports the crash reporter holds, as (function label, whole reason) pairs.
  static std::vector<std::string> reportedLabels() {
    std::vector<std::string> labels;
    for (const Value& report : CrashReporter::recordedReports()) {
      const auto reason = Json::parse(report.value("reason", ""), nullptr, false);
      labels.push_back(reason.is_object() ? reason.value("function", "") : "(enciphered)");
    }
    return labels;
  }

  UIDriver driver;
  static LocalAppServer* appServer;

 private:
  std::vector<std::unique_ptr<Colleague>> people_;
};

inline LocalAppServer* GroupsTest::appServer = nullptr;

// The web page's screen (the container) in a shown stack, from which the discussion screens open,
// and the page's discussion parameters.
class PageGroupsTest : public GroupsTest {
 protected:
  void SetUp() override {
    GroupsTest::SetUp();
    registerDiscussionStoryboards();
    container = VTViewController::create();
    auto stack = UINavigationController::create(container);
    stack->navigationBar().setTranslucent(false);
    driver.showInWindow(stack);
  }
  void TearDown() override {
    VTContactManager::sharedInstance().removeSelectedView();
    ImManager::setChatScreenFactory(nullptr);
    GroupsTest::TearDown();
  }

  // The page's discussion parameters offering `people` (the first `chosen` ones chosen in advance).
  Value params(const std::vector<const Colleague*>& people, std::size_t chosen, const std::string& business) {
    Value offered = Value::array();
    for (std::size_t i = 0; i < people.size(); ++i) {
      offered.push_back({{"imUserId", people[i]->imUser},
                         {"bmrUserId", people[i]->bmrUserId},
                         {"name", people[i]->name},
                         {"groupName", i % 2 ? "设计部" : "工程部"},
                         {"selected", i < chosen}});
    }
    return {{"name", "合同评审"},
            {"topic", {{"title", "合同A"}, {"description", ""}, {"openUrl", "https://a.test/c"}}},
            {"optionalMember", offered},
            {"businessId", business},
            {"memberFrom", "specify"}};
  }

  std::shared_ptr<SelectMemberController> presentPicker(const Value& dicData) {
    // As the web page's create-discussion action makes it.
    auto picker = std::dynamic_pointer_cast<SelectMemberController>(ImManager::makeMemberPicker(dicData, 2, container));
    EXPECT_TRUE(picker);
    if (!picker) return nullptr;
    auto stack = UINavigationController::create(picker);
    stack->navigationBar().setTranslucent(false);
    container->presentViewController(stack, true);
    sandbox.runUntilIdle();
    return picker;
  }

  std::shared_ptr<VTViewController> container;
};
