// The running application against the real local server: after the sign-in the contacts tab lists
// the demo tenant, a department opens, and a light app's contact pick hands the chosen colleagues
// back to the page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "app/contacts/ContactCell.h"
#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/VTContactManager.h"
#include "app/contacts/VTDepartmentTableViewController.h"
#include "app/core/Utility.h"
#include "app/web/MainViewController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/webkit/UIWebView.h"
#include "tests/app/shell/EndToEndFixture.h"
#include "tests/support/web/WebPageProbe.h"

namespace {

using ContactsEndToEnd = EndToEndTest;

// Returns the first row whose name label equals the name exactly, or null when no visible row
// matches. Of two colleagues with the same name, the earlier row wins.
std::shared_ptr<ContactCell> rowNamed(const UIDriver& driver, const std::string& name) {
  for (const auto& row : driver.findAllByClass<ContactCell>()) {
    if (row->lblNameCommon()->text() == name) return row;
  }
  return nullptr;
}

TEST_F(ContactsEndToEnd, TheContactsTabListsTheTenantAndALightAppGetsThePickedColleagues) {
  // An ASSERT inside the helper only leaves the helper, so this wrapper is what stops the test
  // when the sign-in fails.
  ASSERT_NO_FATAL_FAILURE(launchAndSignInWithDemoAccount());

  // The contacts tab: the demo tenant with the whole organisation and the user's department.
  auto tabs = delegate->tabbarController();
  tabs->setSelectedIndex(2);
  auto contactsStack = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
  ASSERT_TRUE(contactsStack);
  auto contacts = std::dynamic_pointer_cast<ContactMainViewController>(contactsStack->topViewController());
  ASSERT_TRUE(contacts);
  // The screen exists before its data does. Waiting for the list first keeps the text checks below
  // from running on an empty table.
  ASSERT_TRUE(sandbox.runUntil([&] { return !contacts->enterprises().empty(); }));
  driver.settle();
  EXPECT_TRUE(driver.findByText("澄帆置业"));
  EXPECT_TRUE(driver.findByText("总经办"));
  EXPECT_TRUE(driver.saveScreenPNG("contacts/e2e-tab.png"));
  ASSERT_TRUE(driver.tap(driver.findByText("组织架构")));
  std::shared_ptr<VTDepartmentTableViewController> department;
  // The top controller is looked up anew on each turn because the tap's push may not have happened
  // yet. Asking for the six sub-departments also waits for the content, not just for the screen.
  ASSERT_TRUE(sandbox.runUntil([&] {
    department = std::dynamic_pointer_cast<VTDepartmentTableViewController>(contactsStack->topViewController());
    return department && department->subDepartments().size() == 6;
  }));
  driver.settle();
  EXPECT_TRUE(driver.findByText("工程管理部"));
  // Leaves this tab at its root before the picker, another instance of the same screen class, is
  // opened from the workbench.
  contactsStack->popToRootViewControllerAnimated(false);
  driver.settle();

  // A light app on the workbench's stack asks for at most three colleagues.
  tabs->setSelectedIndex(1);
  auto workbench = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
  ASSERT_TRUE(workbench);
  auto page = MainViewController::create();
  page->setStartPage(Utility::makeUrl(Value(server.baseURL() + "/apps/bridge.html")));
  workbench->pushViewController(page, false);
  driver.settle();
  // The page must have loaded once and be idle, otherwise the script below could run before the
  // button exists.
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return page->loadSuccessOnceTime() && !page->webView()->isLoading(); }));
  // A borrowed reference, valid as long as the page keeps this web view.
  UIWebView& web = *page->webView();
  web.stringByEvaluatingJavaScriptFromString(
      "Array.from(document.querySelectorAll('button')).find(b => b.textContent == '选择联系人').click()");
  std::shared_ptr<ContactMainViewController> picker;
  // The picker is searched for through the driver's front controller rather than through the
  // workbench stack, so the test doesn't depend on how it is presented.
  ASSERT_TRUE(sandbox.runUntil([&] {
    picker = std::dynamic_pointer_cast<ContactMainViewController>(driver.topViewController());
    return picker && !picker->enterprises().empty();
  }));
  driver.settle();
  // The limit asked for by the page has to arrive in the shared manager, which the contact screens
  // and the confirm button also go through.
  EXPECT_EQ(VTContactManager::sharedInstance().maxLimit(), 3);
  ASSERT_TRUE(driver.tap(driver.findByText("我的部门")));
  std::shared_ptr<VTDepartmentTableViewController> own;
  ASSERT_TRUE(sandbox.runUntil([&] {
    own = std::dynamic_pointer_cast<VTDepartmentTableViewController>(driver.topViewController());
    // At least three people are needed because the entries at index 1 and 2 are picked below.
    return own && own->people().size() >= 3;
  }));
  driver.settle();
  // The names are copied now, since they are compared with the page's answer after the picker has
  // closed.
  const std::string first = own->people()[1]["name"];
  const std::string second = own->people()[2]["name"];
  ASSERT_TRUE(driver.tap(rowNamed(driver, first)));
  ASSERT_TRUE(driver.tap(rowNamed(driver, second)));
  EXPECT_TRUE(driver.saveScreenPNG("contacts/e2e-pick.png"));
  // The confirm button is held by the shared manager, not by the department screen.
  ASSERT_TRUE(driver.tap(VTContactManager::sharedInstance().btnConfirm()));

  // The result element stays empty until the bridge answers, so its text is parsed only once there
  // is some.
  ASSERT_TRUE(WebPageProbe::waitFor(
      [&] { return !WebPageProbe::read(web, "document.getElementById('result').textContent").empty(); }));
  const Value answer = Value::parse(WebPageProbe::read(web, "document.getElementById('result').textContent"));
  // The default of -1 makes an answer without a code fail instead of passing as success.
  ASSERT_EQ(answer.value("code", -1), 0) << answer.dump();
  ASSERT_EQ(answer["data"].size(), 2u) << answer.dump();
  // The answer keeps the order of the taps: the first row tapped is entry 0.
  EXPECT_EQ(answer["data"][0]["name"], first);
  EXPECT_EQ(answer["data"][1]["name"], second);
  EXPECT_FALSE(answer["data"][0]["imUserId"].get<std::string>().empty());
  EXPECT_FALSE(answer["data"][0]["bmrUserId"].get<std::string>().empty());
  ASSERT_TRUE(sandbox.runUntilIdle());
  // The selection bar lives in the shared manager and would outlast the picker, so its removal is
  // checked once the remaining work has run.
  EXPECT_FALSE(VTContactManager::sharedInstance().viewChoosedContact()) << "the bar went with the pick";
  EXPECT_EQ(driver.topViewController(), page);
}

}  // namespace
