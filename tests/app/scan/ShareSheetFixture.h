/*
 * Provides the test bed for the share sheet: an owner that records its delegate calls, and a
 * fixture that shows sheets from it and taps their items. open() fills in a sheet and passes it to
 * show(), which stores it in owner->sheet, presents it and runs the sandbox until idle. tapItem()
 * looks in owner->sheet, so a sheet has to be shown first. The tap's effects arrive in
 * owner->calls, and cancel_share_click removes the popup and clears owner->sheet, which ends the
 * round. Settings for IM and sign-in are made before opening the sheet that depends on them.
 */
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/UIViewController_MJPopupViewController.h"
#include "app/core/Utility.h"
#include "app/core/VTSessionManager.h"
#include "app/core/VTViewController.h"
#include "app/scan/ShareVCDelegate.h"
#include "app/scan/ShareViewController.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/ImageCache.h"
#include "platform/services/QQClient.h"
#include "platform/services/ServiceOutbox.h"
#include "platform/services/WeChatClient.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace Popup = UIViewController_MJPopupViewController;

// The sheet's owner as the web container is one: it keeps the sheet while it shows, closes it on
// cancel_share_click and writes down every call. It answers the operations in `answers`.
class RecordingOwner final : public VTViewController, public ShareVCDelegate {
 public:
  using Op = ShareVCDelegate::Operation;
  // Starts with all six operations; a test narrows the set to play a delegate that lacks some.
  std::set<Op> answers{Op::cancel_share_click, Op::check_result,       Op::refresh_click,
                       Op::feedback_click,     Op::openAdjustFontSize, Op::shareByChengfna};
  // Grows until a test clears it.
  std::vector<std::string> calls;
  // Set by show() and released in cancel_share_click; a sheet closed in another way stays
  // referenced here.
  std::shared_ptr<ShareViewController> sheet;

  // The methods below do not look at `answers` themselves, so a call made without asking first
  // would still be recorded and fail the list comparisons.
  bool respondsToShareOperation(Op operation) const override { return answers.count(operation) != 0; }
  void cancel_share_click() override {
    calls.push_back("cancel_share_click");
    // The reference is released after the dismissal call, so the owner still holds the sheet while
    // that call runs.
    Popup::dismissPopupViewControllerWithanimation(*this);
    sheet.reset();
  }
  void check_result(bool success, const std::string& tip) override {
    // For example, success with the tip 复制成功 is written as "check_result YES 复制成功".
    calls.push_back(std::string("check_result ") + (success ? "YES " : "NO ") + tip);
  }
  void refresh_click() override { calls.push_back("refresh_click"); }
  void feedback_click() override { calls.push_back("feedback_click"); }
  void openAdjustFontSize() override { calls.push_back("openAdjustFontSize"); }
  void shareByChengfna(const std::string& title, const std::string& desc, const std::string& imgUrl,
                       const std::string& openUrl) override {
    // The four arguments are joined in call order, so a swap of picture and page address would
    // show in the text.
    calls.push_back("shareByChengfna " + title + "|" + desc + "|" + imgUrl + "|" + openUrl);
  }
};

// The owner on screen in a navigation stack, the shell's delegate for the popup motion, WeChat and
// QQ installed and registered; IM off and nobody signed in unless a test says otherwise.
class ShareSheetTest : public AppSandboxTest {
 public:
  static constexpr const char* kPage = "https://app.example.test/approve/list?id=7";
  // Also the key under which a test puts the picture into the image cache.
  static constexpr const char* kPicture = "https://img.example.test/p/cover.png";

 protected:

  void SetUp() override {
    appDelegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(appDelegate);
    // The registered schemes make the two apps count as installed. A test can take one away while
    // the client's own registration below stays.
    UIApplication::sharedApplication().registerURLScheme(WeChatClient::kScheme);
    UIApplication::sharedApplication().registerURLScheme(QQClient::kScheme);
    WeChatClient::sharedInstance().registerApp("wx0123456789abcdef", "");
    QQClient::sharedInstance().registerApp("1100000001");
    // Pasteboard and image cache are shared by the whole process, so they are cleared before a
    // test as well as after it.
    UIPasteboard::generalPasteboard().reset();
    ImageCache::sharedImageCache().clearMemory();
    owner = std::make_shared<RecordingOwner>();
    // The owner is the root of this stack; sheetShows() looks for the popup's overlay in the
    // stack's view.
    navigation = UINavigationController::create(owner);
    window = driver.showInWindow(navigation);
  }
  void TearDown() override {
    // Pending work runs first, while the clients and the application are still set up as it
    // expects.
    sandbox.runUntilIdle();
    WeChatClient::sharedInstance().reset();
    QQClient::sharedInstance().reset();
    UIPasteboard::generalPasteboard().reset();
    ImageCache::sharedImageCache().clearMemory();
    UIApplication::sharedApplication().reset();
  }

  // Both values must be true for the in-app target to be offered; either one false removes it.
  // They hold for later sheets of the same test too.
  static void setImAndSignIn(bool imEnabled, bool signedIn) {
    NSUserDefaults::standardUserDefaults().setBool(imEnabled, "ud_im_enable");
    VTSessionManager::sharedInstance().setLogined(signedIn);
  }

  // A new sheet as the web container opens it, with the owner's settings applied before showing.
  std::shared_ptr<ShareViewController> open(int shareType, int shareEntry = 1, bool feedback = true) {
    auto sheet = ShareViewController::create();
    sheet->setDelegate_shareVC(owner);
    sheet->setUrl(std::string(kPage));
    sheet->setShareTitle("审批列表");
    sheet->setDesc("本周待办");
    sheet->setShareImageUrl(kPicture);
    sheet->setDialogTitle("网页由app.example.test提供");
    // Entry 1 is the web page's and entry 0 the recommend screen's; the entry decides which tools
    // appear and which event id is recorded.
    sheet->setShareEntry(shareEntry);
    // Type 0 shows the targets and the tools, type 1 the tools only, and type 2 the in-app target
    // with the tools.
    sheet->setShareType(shareType);
    sheet->setShowFeedbackButton(feedback);
    return show(sheet);
  }
  // Tests that need a sheet without some of open()'s values configure one themselves and call this
  // directly.
  std::shared_ptr<ShareViewController> show(const std::shared_ptr<ShareViewController>& sheet) {
    owner->sheet = sheet;
    appDelegate->setPopType(0);
    Popup::presentPopupViewController(*owner, sheet);
    // The popup has finished moving once the sandbox is idle, so frames read afterwards are final.
    sandbox.runUntilIdle();
    return sheet;
  }

  // The texts of a row's items, left to right; empty for a hidden row.
  static std::vector<std::string> titles(const std::shared_ptr<UIScrollView>& row) {
    std::vector<std::string> texts;
    // A row that does not exist gives the same empty list as a hidden one.
    if (!row || row->isHidden()) return texts;
    for (const auto& item : row->subviews()) {
      for (const auto& part : item->subviews()) {
        if (auto label = std::dynamic_pointer_cast<UILabel>(part)) texts.push_back(label->text());
      }
    }
    return texts;
  }

  // Needs both signs: the sheet's own view is attached, and the overlay is in the stack's view.
  // The overlay alone could belong to another sheet. The pointer must not be null.
  bool sheetShows(const std::shared_ptr<ShareViewController>& sheet) const {
    return sheet->view()->superview() != nullptr && navigation->view()->viewWithTag(Popup::kOverlayViewTag);
  }

  // Taps the item showing `text` as a finger would, first scrolling its row to bring it into view.
  void tapItem(const std::string& text) {
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(owner->sheet) << text;
    // The list holds its own pointers to the rows, so they outlast a sheet that the owner drops
    // during the tap.
    for (const auto& row : {owner->sheet->scr1(), owner->sheet->scr2()}) {
      for (const auto& item : row->subviews()) {
        for (const auto& part : item->subviews()) {
          auto label = std::dynamic_pointer_cast<UILabel>(part);
          if (!label || label->text() != text) continue;
          // Scrolling without animation and then running until idle puts the item in its final
          // place before the touch.
          row->scrollRectToVisible(item->frame(), false);
          sandbox.runUntilIdle();
          ASSERT_TRUE(driver.tap(label)) << text;
          sandbox.runUntilIdle();
          // The tap may have closed the sheet, so the search must not go on.
          return;
        }
      }
    }
    FAIL() << "no item " << text;
  }

  // Oldest first and at most 100. Reading leaves the events in place, so a test may call this
  // repeatedly.
  static Value events() { return Utility::oldestEvents(100); }

  UIDriver driver;
  std::shared_ptr<AppDelegate> appDelegate;
  std::shared_ptr<RecordingOwner> owner;
  std::shared_ptr<UINavigationController> navigation;
  std::shared_ptr<UIWindow> window;
};
