#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/contacts/ContactCell.h"
#include "app/contacts/ContactObjectManager.h"
#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/core/VTViewController.h"
#include "platform/device/ABAddressBook.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UINavigationController.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/ui/UIDriver.h"

// The name a person row shows: a directory person's, or a phone-book person's above its caption.
inline std::string shownName(const ContactCell& row) {
  return row.lblNameCommon()->isHidden() ? row.lbl_local_value()->text() : row.lblNameCommon()->text();
}

inline std::shared_ptr<ContactCell> personRow(UITableView& table, NSInteger section, NSInteger index) {
  return std::static_pointer_cast<ContactCell>(table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(index, section)));
}

// A phone book kept as a folder of vCards the test writes, access granted unless a test says
// otherwise, and a fresh reader.
class PhoneBookTest : public AppSandboxTest {
 protected:
  PhoneBookTest() {
    folder_ = Sandbox::home() + "/phonebook";
    std::filesystem::create_directories(folder_);
    ABAddressBook::setSource(std::make_shared<ABVCardFolderSource>(folder_));
    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
    ContactObjectManager::resetSharedInstance();
  }
  ~PhoneBookTest() override {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    ContactObjectManager::resetSharedInstance();
    ABAddressBook::resetDevice();
  }

  // One card per file, its UID the file's name; `n` is the vCard N field's "Last;First".
  void addPerson(const std::string& file, const std::string& n, const std::string& extra = "") {
    std::ofstream(folder_ + "/" + file) << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" << file << "\r\nN:" << n
                                        << ";;;\r\n" << extra << "END:VCARD\r\n";
  }
  void removePerson(const std::string& file) { std::filesystem::remove(folder_ + "/" + file); }
  // The person of that name as the reader has it after a fresh read.
  std::shared_ptr<ContactObject> bookPerson(const std::string& name) {
    auto& reader = ContactObjectManager::sharedInstance();
    reader.setNeedReloadLocalContact(true);
    reader.getLocalContactArray();
    for (const auto& person : *reader.contactObjectArray()) {
      if (person->name == name) return person;
    }
    return nullptr;
  }
  // How many times the notification is posted from now on.
  std::shared_ptr<int> counter(const char* name) {
    auto count = std::make_shared<int>(0);
    NSNotificationCenter::defaultCenter().addObserver(this, name, [count](const NSNotification&) { ++*count; });
    return count;
  }

  std::string folder_;
};

// The demo user signed in against the real local app server, a reachable network and a navigation
// stack in a shown window.
class SignedInScreenTest : public PhoneBookTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    server.pointDeploymentHere();
    setBmr_Host(NSString_VTCategory::getHostAddress());
    defaults().setString(LocalAppServer::kDemoUserId, kUserDefaultsBmrUserId);
    server.signInDevice(LocalAppServer::kDemoUserId);
    VTSessionManager::sharedInstance().setLoginUserInfo(
        {{"name", "演示用户"}, {"sex", 1}, {"avatar", ""}, {"id", "1"}, {"bmr_user_id", LocalAppServer::kDemoUserId}});
    VTSessionManager::sharedInstance().setLogined(true);
  }
  void TearDown() override {
    sandbox.runUntilIdle();
    Reachability::setOverride(std::nullopt);
    // A stop waits out the server's keep-alive connections (seconds); its folder goes either way.
    server.kill();
  }

  static NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
  static void setOffline(bool offline) {
    Reachability::setOverride(offline ? Reachability::Status::NotReachable : Reachability::Status::ReachableViaWiFi);
  }

  void push(std::shared_ptr<UIViewController> screen) {
    nav = UINavigationController::create(VTViewController::create());
    VTCustomUI::customStyleForNavigationBar(nav->navigationBar());
    driver.showInWindow(nav);
    nav->pushViewController(std::move(screen), false);
    driver.settle();
  }
  bool until(const std::function<bool()>& done) { return sandbox.runUntil(done); }

  LocalAppServer server;
  UIDriver driver;
  std::shared_ptr<UINavigationController> nav;
};
