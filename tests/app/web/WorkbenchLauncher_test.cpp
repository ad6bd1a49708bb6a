// The workbench's app launcher: what each app record opens (web containers need the web engine).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/web/MainViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

// Feeds app records to WorkbenchHelper::cell_click and checks from outside what each one opened.
// The fixture signs in a user, puts a root screen in a navigation stack and swaps the message
// stream factory for one that records its argument. Results are read from the stack, the recorded
// streams, the addresses handed to UIApplication and the stored launch events. These stores are
// shared by the table's cases, so the loop empties them before each click.
class Launcher : public AppSandboxTest {
 protected:
  void SetUp() override {
    NSUserDefaults::standardUserDefaults().setString("42", kUserDefaultsBmrUserId);
    VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", "t1"}});
    root = UIViewController::create();
    nav = UINavigationController::create(root);
    // The recorder still returns a controller, so a stream launch pushes a second screen as a real
    // one would. It captures this, so TearDown has to remove it before the fixture goes.
    WorkbenchHelper::setMessageStreamFactory([this](const WorkbenchHelper::MessageStream& stream) {
      streams.push_back(stream);
      return UIViewController::create();
    });
  }
  void TearDown() override {
    WorkbenchHelper::setMessageStreamFactory(nullptr);
    UIApplication::sharedApplication().reset();
  }
  // Launch events only: a web container popped between cases records its own time on the page.
  std::vector<std::string> events() const {
    std::vector<std::string> ids;
    for (const Value& e : Utility::oldestEvents(100)) {
      const std::string id = e["event_id"].get<std::string>();
      // rfind with position 0 matches only at the start, so this keeps ids that begin with the
      // launch prefix.
      if (id.rfind(WorkbenchHelper::kLaunchEvent, 0) == 0) ids.push_back(id);
    }
    return ids;
  }

  std::shared_ptr<UIViewController> root;
  std::shared_ptr<UINavigationController> nav;
  std::vector<WorkbenchHelper::MessageStream> streams;
};

TEST_F(Launcher, EachRecordOpensWhatItsTypeAndCodeSay) {
  enum Opens { Nothing, Web, Stream, Native };
  const Value native = {{"scheme", "partnerapp"}, {"app_store_url", "https://store.example/partner"}};
  // The type is weighed before the code: 10000 without a type opens the stream, but 10000 with
  // type 1 opens the native app. The event is the prefix plus the code, so a record without a code
  // logs the bare prefix "20000_02_02_".
  const struct {
    const char* name;
    Value record;
    Opens opens;
    const char* event;
  } cases[] = {
      {"web", {{"app_code", "a1"}, {"app_name", "审批"}, {"app_type", 0}, {"open_url", "http://h/a.html"}}, Web,
       "20000_02_02_a1"},
      {"no type is web", {{"app_code", "a2"}, {"open_url", "http://h/b.html"}}, Web, "20000_02_02_a2"},
      {"text type that is no number is web", {{"app_code", "a3"}, {"app_type", "x"}}, Web, "20000_02_02_a3"},
      {"stream by number", {{"app_code", 10000}, {"app_name", "消息"}, {"app_icon_url", "http://h/l.png"}}, Stream,
       "20000_02_02_10000"},
      {"native by text type", {{"app_code", "n1"}, {"app_type", "1"}, {"native", native}}, Native,
       "20000_02_02_n1"},
      {"10000 of type 1 is native", {{"app_code", "10000"}, {"app_type", 1}, {"native", native}}, Native,
       "20000_02_02_10000"},
      {"native without its dictionary", {{"app_code", "n2"}, {"app_type", 1}, {"native", "partnerapp"}}, Nothing,
       "20000_02_02_n2"},
      {"other type", {{"app_code", "z"}, {"app_type", 2}}, Nothing, "20000_02_02_z"},
      {"no code", {{"app_type", 5}}, Nothing, "20000_02_02_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nav->popToRootViewControllerAnimated(false);
    streams.clear();
    Utility::removeOldestEvents(100);
    UIApplication::sharedApplication().reset();

    WorkbenchHelper::cell_click(c.record, root);
    sandbox.runUntilIdle();

    // Exactly one launch event is due even for records that open nothing.
    EXPECT_EQ(events(), std::vector<std::string>{c.event});
    const auto top = nav->topViewController();
    const auto page = std::dynamic_pointer_cast<MainViewController>(top);
    EXPECT_EQ(page != nullptr, c.opens == Web);
    EXPECT_EQ(streams.size(), c.opens == Stream ? 1u : 0u);
    // The root plus one pushed page makes 2; a native app opens outside the stack, which stays at
    // 1.
    EXPECT_EQ(nav->viewControllers().size(), c.opens == Web || c.opens == Stream ? 2u : 1u);
    if (top != root) {
      EXPECT_TRUE(top->hidesBottomBarWhenPushed());
    }
    const auto& opened = UIApplication::sharedApplication().openedURLs();
    EXPECT_EQ(!opened.empty(), c.opens == Native);
    if (c.opens == Native) {
      EXPECT_EQ(opened.back(), "https://store.example/partner");
    }
    if (page) {
      // value() falls back to null for a missing key, as with a3, which has neither an address nor
      // a name.
      const std::string url = Utility::noneNullString(c.record.value("open_url", Value()));
      EXPECT_EQ(page->startPage(), Utility::makeUrl(url));
      EXPECT_EQ(page->strTitle(), Utility::noneNullString(c.record.value("app_name", Value())));
      // operator[] on a const record needs the key to exist; the records that open a web page all
      // carry app_code.
      EXPECT_EQ(page->app_code(), Utility::noneNullString(c.record["app_code"]));
    }
  }
  // The loop compares against makeUrl itself, so the result for an empty address is pinned here
  // separately.
  ASSERT_EQ(Utility::makeUrl(""), "");
}

TEST_F(Launcher, TheMessageStreamGetsItsNameCodeTenantAndLogo) {
  // The numeric code must arrive as the text "10000", and the tenant comes from the login info of
  // SetUp, not from the record.
  WorkbenchHelper::cell_click({{"app_code", 10000}, {"app_name", "消息流"}, {"app_icon_url", "http://h/l.png"}}, root);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].title_name, "消息流");
  EXPECT_EQ(streams[0].app_code, "10000");
  EXPECT_EQ(streams[0].tenant_id, "t1");
  EXPECT_EQ(streams[0].app_logo_url, "http://h/l.png");
}

TEST_F(Launcher, ARecordThatIsNoDictionaryDoesNothing) {
  // Null, a text and an array must be turned away before the launch event is logged, not just
  // before a screen is pushed.
  for (const Value& record : {Value(), Value("a1"), Value::array({"a1"})}) WorkbenchHelper::cell_click(record, root);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

}  // namespace
