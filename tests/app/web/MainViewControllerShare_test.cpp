/*
 * Drives a web container through its share sheet and through the options offered for a held
 * picture, with taps and long presses on pages from a local server. The fixture keeps one
 * navigation stack: open() pushes a container and waits for its page, openSheet() and holdOnPage()
 * bring up the sheet or the picture options, and topContainer() finds the container a choice has
 * led to. Since screens and pages change with a delay, steps are followed by driver.settle() or by
 * a wait before anything is checked. Some tests also set hosts, logins or pending shares that live
 * outside the fixture.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChengfanPaths.h"
#include "app/core/BmrHost.h"
#include "app/core/NSData_Vantrel.h"
#include "app/core/NSString_URLEncoding.h"
#include "app/core/QRCodeGenerator.h"
#include "app/core/Utility.h"
#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/VTSessionManager.h"
#include "app/im/ImManager.h"
#include "app/scan/QRResultViewController.h"
#include "app/scan/ShareViewController.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/PhotoBrowser.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {

// Title and body go into the markup unchanged, so they have to be valid HTML already. The title
// matters: the container shows it in its bar and uses it when no share title is set.
std::string page(const std::string& title, const std::string& body = "") {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title><script src=\"/cfnbridge.js\"></script></head><body><p>text</p>" + body + "</body></html>";
}

// A page whose one picture covers the whole view, so that a finger anywhere is on it.
std::string picturePage(const std::string& picture) {
  // The address lands inside a double-quoted attribute and so must not contain a double quote; the
  // data addresses used below meet this.
  return page("picture", "<img src=\"" + picture +
                             "\" style=\"position:fixed;left:0;top:0;width:100vw;height:100vh\">");
}

// The server takes its content as a string. The string is built from both iterators because PNG
// data contains zero bytes, at which a C string would end.
std::string bytes(const std::shared_ptr<UIImage>& image) {
  const Data png = UIImagePNGRepresentation(image);
  return std::string(png.begin(), png.end());
}

class MainViewControllerShareTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    // Keeps page loading independent of the machine's own network; TearDown lifts it again.
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    root = UIViewController::create();
    stack = std::make_shared<UINavigationController>();
    stack->initWithRootViewController(root);
    driver.showInWindow(stack);
    // The two plain pages carry their own names as titles, "a" and "b", so a title tells which
    // page it came from.
    for (const char* name : {"a", "b"}) server.setPage(std::string("/") + name + ".html", page(name));
    // The form is served with and without ".html", since one test opens it directly and another
    // reaches it through the feedback entry. The list is the page whose bar button leads straight
    // to the form.
    server.setPage("/feedback/feedback/feedback", page("form"));
    server.setPage("/feedback/feedback/feedback.html", page("form"));
    server.setPage("/feedback/feedback/index.html", page("list"));
  }

  void TearDown() override { Reachability::setOverride(std::nullopt); }

  // configure runs after the start page is set but before the push, so the share settings are in
  // place by the time the container appears. The wait is checked with EXPECT because the function
  // returns a value.
  std::shared_ptr<MainViewController> open(const std::string& path,
                                           const std::function<void(MainViewController&)>& configure = {}) {
    auto vc = MainViewController::create();
    vc->setStartPage(server.url(path));
    if (configure) configure(*vc);
    stack->pushViewController(vc, true);
    driver.settle();
    EXPECT_TRUE(waitFinished(*vc, server.url(path))) << path;
    return vc;
  }

  // A page counts as finished when a load has succeeded, the current request has exactly this
  // address, query included, and nothing is loading. The address keeps an earlier page from
  // passing for the one awaited.
  static bool waitFinished(MainViewController& vc, const std::string& url) {
    return WebPageProbe::waitFor([&] {
      return vc.loadSuccessOnceTime() && vc.webView()->request().url == url && !vc.webView()->isLoading();
    });
  }

  // Moves on from within the page, as a link would, so the container gets a page to go back from.
  // quote() makes the address a script string.
  static bool go(MainViewController& vc, const std::string& url) {
    vc.webView()->stringByEvaluatingJavaScriptFromString("location.href=" + WebPageProbe::quote(url) + ";");
    return waitFinished(vc, url);
  }

  // The sheet is whatever the container holds after the tap, so it may be null; the tests assert
  // it before use.
  std::shared_ptr<ShareViewController> openSheet(MainViewController& vc) {
    EXPECT_TRUE(driver.tap(vc.btn_nav_Right()));
    driver.settle();
    return vc.shareVC();
  }

  // Looks below the sheet's view for the item with this tag that also has a gesture recognizer,
  // which skips views that merely share the number. Returns false when no such item exists, and
  // otherwise settles first so that the item's effect can be checked at once.
  bool tapItem(const std::shared_ptr<ShareViewController>& sheet, long tag) {
    for (auto& view : driver.findAllByClass<UIView>({sheet->view().get()})) {
      if (view->tag() == tag && !view->gestureRecognizers().empty()) {
        const bool tapped = driver.tap(view);
        driver.settle();
        return tapped;
      }
    }
    return false;
  }

  // Holds a finger on the web view and waits for the picture options; their titles, empty for none.
  std::vector<std::string> holdOnPage(MainViewController& vc) {
    // A one-second hold, long enough to count as a long press.
    EXPECT_TRUE(driver.longPress(vc.webView(), 1.0));
    std::shared_ptr<UIActionSheet> sheet;
    // Two things end the wait: the options are in front, or the container found no picture address
    // under the finger. The result is not used, because the sheet is looked up again below.
    WebPageProbe::waitFor([&] {
      sheet = std::dynamic_pointer_cast<UIActionSheet>(driver.frontAlert());
      return sheet != nullptr || vc.imgUrl().empty();
    });
    // An empty address may be seen before the container has finished with the press, so pending
    // work is run and the front alert is read once more.
    RunLoop::runUntilIdle();
    sheet = std::dynamic_pointer_cast<UIActionSheet>(driver.frontAlert());
    std::vector<std::string> titles;
    if (!sheet) return titles;
    // The tag sets the picture options apart from other action sheets, and cancel has to come
    // last: with four titles its index is 3.
    EXPECT_EQ(sheet->tag(), MainViewController::kImageOptionsTag);
    EXPECT_EQ(sheet->cancelButtonIndex(), sheet->numberOfButtons() - 1);
    for (long i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
    return titles;
  }

  // Null when the top screen is of another kind, such as the result screen for a plain text code.
  std::shared_ptr<MainViewController> topContainer() {
    return std::dynamic_pointer_cast<MainViewController>(stack->topViewController());
  }

  UIDriver driver;
  WebTestServer server;
  std::shared_ptr<UIViewController> root;
  std::shared_ptr<UINavigationController> stack;
};

TEST_F(MainViewControllerShareTest, TheMoreButtonSharesTheStartPageWithTheBarTitleAndItsType) {
  // The share title is left unset on purpose, so that the page's title has to fill in for it.
  auto vc = open("/a.html", [](MainViewController& c) {
    c.setShareType(0);
    c.setShareDescription("about a");
    c.setShareImageUrl("");
  });
  auto sheet = openSheet(*vc);
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(UIDriver::isVisible(*sheet->view()));
  EXPECT_EQ(sheet->url(), server.url("/a.html"));
  EXPECT_EQ(sheet->shareTitle(), "a") << "the bar's title stands in for an empty share title";
  EXPECT_EQ(vc->shareTitle(), "a");
  EXPECT_EQ(sheet->desc(), "about a");
  EXPECT_EQ(sheet->shareImageUrl(), "");
  // Just the host is named: the server's address also has a port, which must not show up here.
  EXPECT_EQ(sheet->dialogTitle(), "网页由127.0.0.1提供");
  EXPECT_EQ(sheet->shareType(), 0);
  EXPECT_EQ(sheet->shareEntry(), 1);
  EXPECT_TRUE(sheet->showFeedbackButton());
  EXPECT_EQ(std::dynamic_pointer_cast<MainViewController>(sheet->delegate_shareVC()), vc);

  // Cancel closes the sheet and lets it go.
  std::weak_ptr<ShareViewController> gone = sheet;
  ASSERT_TRUE(driver.tap(sheet->btn_cancel()));
  driver.settle();
  EXPECT_FALSE(vc->shareVC());
  EXPECT_FALSE(UIDriver::isVisible(*sheet->view()));
  // The test's own reference goes last, since the visibility check above still needs the sheet. If
  // the weak pointer has not expired after this, something else is keeping the closed sheet alive.
  sheet.reset();
  EXPECT_TRUE(gone.expired());

  // Once the page has moved on, no share targets: also after going back.
  ASSERT_TRUE(go(*vc, server.url("/b.html")));
  sheet = openSheet(*vc);
  ASSERT_TRUE(sheet);
  // The type was set to 0 before the push and has become 1 because the page moved on. Address and
  // title still belong to the start page, not to /b.html.
  EXPECT_EQ(sheet->shareType(), 1);
  EXPECT_EQ(sheet->url(), server.url("/a.html"));
  EXPECT_EQ(sheet->shareTitle(), "a") << "the stored title stays";
  // Calls the delegate method that the cancel button leads to, which closes the sheet without a
  // tap.
  vc->cancel_share_click();
  driver.settle();
  vc->back();
  ASSERT_TRUE(waitFinished(*vc, server.url("/a.html")));
  sheet = openSheet(*vc);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->shareType(), 1);
  // The change is stored in the container itself, which is why going back to the start page does
  // not bring 0 back.
  EXPECT_EQ(vc->shareType(), 1);
}

TEST_F(MainViewControllerShareTest, TurningTheScreenClosesTheShareSheetAndLetsItGo) {
  auto vc = open("/a.html");
  auto sheet = openSheet(*vc);
  ASSERT_TRUE(sheet);
  std::weak_ptr<ShareViewController> gone = sheet;
  // With the local reference gone, turning the screen has to release the last one for the weak
  // pointer to expire.
  sheet.reset();

  // The status bar is turned before the device, so whoever reacts to the device's change already
  // reads the new layout. Right goes with left here because UIKit names the two from opposite
  // sides.
  UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
  UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeLeft);
  driver.settle();
  EXPECT_FALSE(vc->shareVC());
  EXPECT_TRUE(gone.expired());

  // The more button makes a new sheet.
  UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientationPortrait);
  UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait);
  driver.settle();
  sheet = openSheet(*vc);
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(UIDriver::isVisible(*sheet->view()));
}

TEST_F(MainViewControllerShareTest, TheFeedbackFormHasNoFeedbackEntryAndAnswersEveryOperation) {
  auto form = open("/feedback/feedback/feedback.html");
  auto sheet = openSheet(*form);
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(sheet->showFeedbackButton());
  using Op = ShareVCDelegate::Operation;
  // The sheet asks its delegate which operations it supports, so the six listed here must be
  // answered with yes. The cast in the message is needed because a scoped enum cannot be printed.
  for (Op op : {Op::cancel_share_click, Op::check_result, Op::refresh_click, Op::feedback_click,
                Op::openAdjustFontSize, Op::shareByChengfna}) {
    EXPECT_TRUE(form->respondsToShareOperation(op)) << static_cast<int>(op);
  }
  // The font-size item closes the sheet and opens the font-size sheet in the same container.
  ASSERT_TRUE(tapItem(sheet, ShareViewController::FontSize));
  // The sheet must be gone and the font sheet present in the same container, with no new screen
  // pushed.
  EXPECT_FALSE(form->shareVC());
  EXPECT_TRUE(form->adjustFontSizeVC());
  EXPECT_EQ(topContainer(), form);
}

TEST_F(MainViewControllerShareTest, CopyTipsTheResultAndRefreshReloadsThePage) {
  auto vc = open("/a.html", [](MainViewController& c) { c.setShareType(0); });
  auto sheet = openSheet(*vc);
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(tapItem(sheet, ShareViewController::CopyLink));
  // The search is limited to this container's view, so a tip shown elsewhere would not count.
  EXPECT_TRUE(driver.findByText("复制成功", {vc->view().get()}));
  EXPECT_FALSE(vc->shareVC());

  // A failed copy cannot be brought about through the item here, so the delegate method is called
  // with the failure directly.
  vc->check_result(false, "复制失败");
  EXPECT_TRUE(driver.findByText("复制失败", {vc->view().get()}));

  // A global variable does not survive a reload. Without the marker, the wait for the page could
  // succeed on the old one, since the address stays the same.
  vc->webView()->stringByEvaluatingJavaScriptFromString("window.marker=1;");
  sheet = openSheet(*vc);
  ASSERT_TRUE(sheet);
  // Earlier requests are dropped, so a request found afterwards must come from the refresh.
  server.clearRequests();
  ASSERT_TRUE(tapItem(sheet, ShareViewController::Refresh));
  ASSERT_TRUE(WebPageProbe::waitForValue(*vc->webView(), "typeof window.marker", "undefined"));
  ASSERT_TRUE(waitFinished(*vc, server.url("/a.html")));
  EXPECT_FALSE(server.requestsFor("/a.html").empty());
  EXPECT_FALSE(vc->shareVC());
}

TEST_F(MainViewControllerShareTest, FeedbackOpensTheFormInANewPortraitContainerWithTheOpenersBar) {
  // Points the application's host at the test server, which makes the form's address one that
  // SetUp has provided.
  setBmr_Host("http://127.0.0.1:" + std::to_string(server.port()));
  // The user id is encrypted and then URL-encoded, because the encrypted text can contain
  // characters that have a meaning in a query. The exact comparison below relies on the same id
  // giving the same text each time. Without an id the parameter stays empty.
  const std::string form = Bmr_Host() + "/feedback/feedback/feedback?bmr_user_id=" +
                           NSString_URLEncoding::URLEncodedString(Utility::makeAesBmrUserId().value_or("")) +
                           "&__from=setting";
  // fromSheet chooses the way to the form, through the sheet's item or straight from the bar
  // button. customBar says whether the opener's address sets a bar colour, which the new container
  // has to be told about.
  struct Case {
    std::string path;
    bool fromSheet;
    bool customBar;
  };
  // The first two cases differ in the colour parameter alone. The third starts from the feedback
  // list, where the bar button opens the form without a sheet.
  for (const Case& c : {Case{"/a.html?cfn_nav_bgcolor=00ff00", true, true}, Case{"/a.html", true, false},
                        Case{"/feedback/feedback/index.html", false, false}}) {
    auto vc = open(c.path);
    if (c.fromSheet) {
      auto sheet = openSheet(*vc);
      ASSERT_TRUE(sheet) << c.path;
      // Hidden after the sheet is open, because the sheet is reached through a button in that bar.
      // It also gives the new container a hidden bar to remember, so the expected value further
      // down equals fromSheet.
      vc->setNavigationBarHidden(true);
      ASSERT_TRUE(tapItem(sheet, ShareViewController::Feedback)) << c.path;
    } else {
      EXPECT_EQ(vc->rightBtnStatus(), 2);
      ASSERT_TRUE(driver.tap(vc->btn_nav_Right())) << c.path;
      driver.settle();
    }
    auto feedback = topContainer();
    // The form must have a container of its own; reusing the opener's would lose the page the user
    // came from.
    ASSERT_TRUE(feedback && feedback != vc) << c.path;
    EXPECT_EQ(feedback->startPage(), form) << c.path;
    EXPECT_FALSE(feedback->enableLandscape());
    EXPECT_EQ(feedback->title(), "反馈");
    EXPECT_EQ(feedback->preViewNavigationBarHidden(), c.fromSheet) << c.path;
    EXPECT_EQ(feedback->preViewNavigationCustom(), c.customBar) << c.path;
    EXPECT_FALSE(vc->shareVC());
    // Back to the bare root, so the next case does not find this one's containers on the stack.
    stack->popToRootViewControllerAnimated(false);
    driver.settle();
  }
}

TEST_F(MainViewControllerShareTest, ShareIntoChatLeavesThePendingLinkShare) {
  auto vc = open("/a.html");
  ImManager& im = ImManager::sharedInstance();
  // A picture to share and a chat partner are left over from something earlier. A link share has
  // to clear both, or the next step could send the old picture or go to the old partner.
  im.setImg_share(UIImage::imageWithColor(UIColor::whiteColor()));
  im.setDic_talkto(Value{{"imUserId", "u1"}, {"name", "Li"}});
  vc->shareByChengfna("t", "d", "http://img.test/p.png", "http://page.test/");
  // The four arguments end up under "topic", and the mode marks them as a share waiting for a
  // recipient.
  EXPECT_EQ(im.dic_share(), (Value{{"mode", "share"},
                                   {"topic",
                                    {{"title", "t"},
                                     {"description", "d"},
                                     {"iconUrl", "http://img.test/p.png"},
                                     {"openUrl", "http://page.test/"}}}}));
  EXPECT_FALSE(im.img_share());
  EXPECT_TRUE(im.dic_talkto().is_null());
  EXPECT_EQ(im.cfnShareType(), 1);
}

// The seam through the sheet's own chat item: the real picker opens over this page in IM mode,
// naming this page as the one its pick goes back to, with the page's link as the pending share.
TEST_F(MainViewControllerShareTest, TheSheetsChatItemOpensThePickerForThisPageWithItsLinkPending) {
  // Chat is enabled and the session marked as logged in before the container is created. The
  // session is shared, so the end of the test sets it back.
  NSUserDefaults::standardUserDefaults().setBool(true, "ud_im_enable");
  VTSessionManager::sharedInstance().setLogined(true);
  auto vc = open("/a.html", [](MainViewController& c) { c.setShareType(0); });
  auto sheet = openSheet(*vc);
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(tapItem(sheet, ShareViewController::Chengfan));
  // The picker may be presented after a delay, so the sandbox's clock is moved on by half a second
  // before looking for it.
  sandbox.advance(0.5);
  driver.settle();
  auto presented = std::dynamic_pointer_cast<UINavigationController>(vc->presentedViewController());
  ASSERT_TRUE(presented);
  auto picker = std::dynamic_pointer_cast<ContactMainViewController>(presented->topViewController());
  ASSERT_TRUE(picker);
  // The requester is how a pick finds its way back to this page. It is a plain pointer to the base
  // class, hence the cast.
  EXPECT_EQ(picker->requester(), static_cast<UIViewController*>(vc.get()));
  EXPECT_TRUE(VTContactManager::sharedInstance().selectIm());
  EXPECT_EQ(ImManager::sharedInstance().dic_share()["topic"]["openUrl"], server.url("/a.html"));

  // The picker's own cancel leaves it for the page.
  presented->dismissViewControllerAnimated(false);
  driver.settle();
  // Closing the picker this way makes no choice, so the chat mode, the pending share and the login
  // are put back by hand.
  VTContactManager::sharedInstance().setSelectIm(false);
  ImManager::sharedInstance().clearPendingShare();
  VTSessionManager::sharedInstance().setLogined(false);
}

TEST_F(MainViewControllerShareTest, HoldingAPictureOffersItsOptionsAndAnHttpCodeOpensANewContainer) {
  // The code holds an address on the test server, so the container it opens can really load, and
  // its request can be examined.
  const std::string link = server.url("/b.html");
  server.setPage("/qr.png", bytes(QRCodeGenerator::qrImageForString(link, 150, nullptr)));
  server.setPage("/plain.png", bytes(UIImage::imageWithColor(UIColor::colorWithRed(0.3, 0.5, 0.7, 1), {80, 80})));
  server.setPage("/qr.html", picturePage("/qr.png"));
  server.setPage("/plain.html", picturePage("/plain.png"));

  auto vc = open("/qr.html");
  // The third title is the one that depends on the picture: it is offered when a code was found in
  // it. Compare the plain picture further down.
  EXPECT_EQ(holdOnPage(*vc), (std::vector<std::string>{"保存图片", "查看大图", "识别二维码", "取消"}));
  // The page names its picture by a relative path; the container must report the full address.
  EXPECT_EQ(vc->imgUrl(), server.url("/qr.png"));
  EXPECT_TRUE(vc->imgLongPress());
  EXPECT_EQ(vc->qrCodeInfo(), link);

  ASSERT_TRUE(driver.pressAlertButton("识别二维码"));
  driver.settle();
  auto opened = topContainer();
  ASSERT_TRUE(opened && opened != vc);
  // A host outside the tenant's: the address as the code gives it, and no identity goes with it.
  EXPECT_EQ(opened->startPage(), link);
  EXPECT_TRUE(opened->hidesBottomBarWhenPushed());
  ASSERT_TRUE(waitFinished(*opened, link));
  // Asserted before the list is indexed. It also shows that the page was asked for once, without a
  // trial request.
  ASSERT_EQ(server.requestsFor("/b.html").size(), 1u);
  EXPECT_FALSE(server.requestsFor("/b.html")[0].hasHeader("code"));

  // The tenant's own server gets the decorated address and the identity headers.
  const std::string previousHost = Bmr_Host();
  // The same link now belongs to the tenant's own server, so the one thing that changes between
  // the two halves is the host setting.
  setBmr_Host(server.url(""));
  // Returns to the container that still shows the code, so the picture can be held again without
  // loading a page.
  stack->popViewControllerAnimated(false);
  driver.settle();
  EXPECT_EQ(holdOnPage(*vc).size(), 4u);
  ASSERT_TRUE(driver.pressAlertButton("识别二维码"));
  driver.settle();
  opened = topContainer();
  ASSERT_TRUE(opened && opened != vc);
  EXPECT_EQ(opened->startPage(), Utility::makeUrl(Value(link)));
  ASSERT_TRUE(waitFinished(*opened, opened->startPage()));
  // The server's list keeps growing, so the request of this second opening is the one at index 1.
  ASSERT_EQ(server.requestsFor("/b.html").size(), 2u);
  EXPECT_TRUE(server.requestsFor("/b.html")[1].hasHeader("code"));
  setBmr_Host(previousHost);

  // A picture without a code: no recognise item, and the last code found stays.
  auto plain = open("/plain.html");
  EXPECT_EQ(holdOnPage(*plain), (std::vector<std::string>{"保存图片", "查看大图", "取消"}));
  // Set although there is no code, because the picture itself could be read. Pictures that cannot
  // be read leave it false, as later tests show.
  EXPECT_TRUE(plain->imgLongPress());
  ASSERT_TRUE(driver.pressAlertButton("取消"));
  driver.settle();
  EXPECT_EQ(topContainer(), plain);
}

// A picture the page carries in its address is read from that address, whichever way it is
// encoded: its code is recognised and the picture saved.
TEST_F(MainViewControllerShareTest, AHeldPictureGivenInItsAddressIsReadAndSaved) {
  const Data png = UIImagePNGRepresentation(QRCodeGenerator::qrImageForString("会议室 C-3", 150, nullptr));
  // Every byte is written as a percent sign and two hex digits: the first byte of a PNG, 0x89,
  // becomes "%89". The buffer needs four characters, three for the text and one for the closing
  // zero.
  std::string percent;
  for (std::uint8_t byte : png) {
    char escape[4];
    std::snprintf(escape, sizeof escape, "%%%02X", byte);
    percent += escape;
  }
  // The same picture in two encodings. With ";base64" the data is Base64 text; without it the data
  // is percent-encoded. The first field just names the case in failure messages.
  const std::pair<const char*, std::string> addresses[] = {
      {"base64", "data:image/png;base64," + NSData_Vantrel::base64Encoding(png)},
      {"percent-encoded", "data:image/png," + percent},
  };
  // Taken before the loop and raised after each pass, so each encoding has to add exactly one
  // picture to the album.
  std::size_t savedBefore = PHPhotoLibrary::fetchAssets().size();
  for (const auto& [name, address] : addresses) {
    // The path is the same in both passes, but its content is replaced before a new container
    // opens it.
    server.setPage("/inline.html", picturePage(address));
    auto vc = open("/inline.html");
    EXPECT_EQ(holdOnPage(*vc), (std::vector<std::string>{"保存图片", "查看大图", "识别二维码", "取消"})) << name;
    EXPECT_EQ(vc->qrCodeInfo(), "会议室 C-3") << name;
    ASSERT_TRUE(driver.pressAlertButton("保存图片")) << name;
    EXPECT_TRUE(driver.findByText("图片保存成功", {vc->view().get()})) << name;
    const auto saved = PHPhotoLibrary::fetchAssets();
    ASSERT_EQ(saved.size(), savedBefore + 1) << name;
    // The newest picture is the last one. Its width is compared with that of the original data,
    // which shows that the picture was decoded and not just that an entry was made.
    EXPECT_EQ(PHPhotoLibrary::requestImage(saved.back(), 0)->pixelWidth(), UIImage::imageWithData(png)->pixelWidth()) << name;
    savedBefore = saved.size();
  }
}

// A page of the container's own folder shows its pictures from there; a file outside that folder
// (through a link inside it too) is never read for a page.
TEST_F(MainViewControllerShareTest, AHeldPictureOfTheContainersFolderIsReadAndNoOtherFile) {
  namespace fs = std::filesystem;
  const fs::path bundle = sandbox.path("bundle");
  fs::create_directories(bundle / "www");
  // The application's own resources, with a folder of pages of this test's.
  for (const auto& entry : fs::directory_iterator(CHENGFAN_RESOURCES_DIR)) {
    if (entry.path().filename() != "www") fs::create_symlink(entry.path(), bundle / entry.path().filename());
  }
  std::ofstream(bundle / "www" / "qr.png", std::ios::binary) << bytes(QRCodeGenerator::qrImageForString("本地", 150, nullptr));
  // This picture holds a readable code on purpose. Should it be read for a page after all, the
  // recognise option would appear and give it away.
  std::ofstream(bundle / "outside.png", std::ios::binary) << bytes(QRCodeGenerator::qrImageForString("外面", 150, nullptr));
  // By its path this file lies inside the folder, and following the link is what shows that it
  // does not. A check of the path's text alone would let it through.
  fs::create_symlink(bundle / "outside.png", bundle / "www" / "link.png");
  std::ofstream(bundle / "www" / "qr.html") << picturePage("qr.png");
  // The path is absolute, so the address has three slashes after "file:", the last of them being
  // the start of the path.
  std::ofstream(bundle / "www" / "outside.html") << picturePage("file://" + (bundle / "outside.png").string());
  std::ofstream(bundle / "www" / "link.html") << picturePage("link.png");
  // Switched once the folder is complete and before the first container is made.
  NSBundle::setMainBundlePath(bundle.string());

  // open() would put the server's address in front, so pages of the folder are opened here by
  // their bare name. The container is returned along with the titles so that its state can be
  // checked afterwards.
  const auto hold = [&](const std::string& startPage) {
    auto vc = MainViewController::create();
    vc->setStartPage(startPage);
    stack->pushViewController(vc, false);
    driver.settle();
    EXPECT_TRUE(WebPageProbe::waitFor([&] { return vc->loadSuccessOnceTime() && !vc->webView()->isLoading(); }));
    const auto titles = holdOnPage(*vc);
    // Confirms that the picture's address really is a file address, without which the checks on
    // the folder's border would prove nothing.
    EXPECT_EQ(vc->imgUrl().rfind("file://", 0), 0u) << vc->imgUrl();
    if (!titles.empty()) {
      // The options are closed before the next page is pushed; otherwise the old sheet would still
      // be in front for the next hold.
      EXPECT_TRUE(driver.pressAlertButton("取消"));
    }
    driver.settle();
    return std::make_pair(titles, vc);
  };
  auto [own, ownPage] = hold("qr.html");
  EXPECT_EQ(own, (std::vector<std::string>{"保存图片", "查看大图", "识别二维码", "取消"}));
  EXPECT_EQ(ownPage->qrCodeInfo(), "本地");
  for (const char* page : {"outside.html", "link.html"}) {
    auto [other, otherPage] = hold(page);
    // Saving and viewing are still offered, but the code inside the outside picture was not found,
    // so the file was not read.
    EXPECT_EQ(other, (std::vector<std::string>{"保存图片", "查看大图", "取消"})) << page;
    EXPECT_FALSE(otherPage->imgLongPress()) << page;
  }
}

TEST_F(MainViewControllerShareTest, AHeldPictureIsSavedToTheAlbumOrViewedFullScreen) {
  server.setPage("/plain.png", bytes(UIImage::imageWithColor(UIColor::colorWithRed(0.3, 0.5, 0.7, 1), {80, 80})));
  server.setPage("/plain.html", picturePage("/plain.png"));

  // Access is refused first, while the album is still empty, so that a picture saved in spite of
  // it would be noticed.
  PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusDenied);
  auto refused = open("/plain.html");
  // The check is also the action: holdOnPage() brings up the options whose button is pressed next.
  ASSERT_FALSE(holdOnPage(*refused).empty());
  ASSERT_TRUE(driver.pressAlertButton("保存图片"));
  EXPECT_EQ(driver.alertMessage(), "请在iPhone的“设置－隐私－照片”选项中，允许岚拓澄帆访问你的手机相册。");
  ASSERT_TRUE(driver.pressAlertButton("好的"));
  EXPECT_TRUE(PHPhotoLibrary::fetchAssets().empty());
  PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusAuthorized);

  auto saving = open("/plain.html");
  ASSERT_FALSE(holdOnPage(*saving).empty());
  ASSERT_TRUE(driver.pressAlertButton("保存图片"));
  EXPECT_TRUE(driver.findByText("图片保存成功", {saving->view().get()}));
  const auto saved = PHPhotoLibrary::fetchAssets();
  // Exactly one picture, so the refused attempt has not been made up for after access was granted.
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(PHPhotoLibrary::requestImage(saved[0], 0)->pixelWidth(), 80);

  auto viewing = open("/plain.html");
  ASSERT_FALSE(holdOnPage(*viewing).empty());
  ASSERT_TRUE(driver.pressAlertButton("查看大图"));
  driver.settle();
  // The full-screen view is presented by the navigation stack and not by the container, so that is
  // where it has to be looked for.
  auto presented = std::dynamic_pointer_cast<UINavigationController>(stack->presentedViewController());
  ASSERT_TRUE(presented);
  auto browser = std::dynamic_pointer_cast<PhotoBrowser>(presented->topViewController());
  ASSERT_TRUE(browser);
  ASSERT_EQ(viewing->modelsM().size(), 1u);
  EXPECT_EQ(viewing->modelsM()[0].url, server.url("/plain.png"));
  // The picture is loaded after the browser appears, so the tap has to wait until the image view
  // holds something.
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return browser->imageView()->image() != nullptr; })) << "loaded from the page's address";
  ASSERT_TRUE(driver.tap(browser->imageView()));
  driver.settle();
  EXPECT_FALSE(stack->presentedViewController()) << "a tap closes it";
}

TEST_F(MainViewControllerShareTest, HoldingAPictureWorksBesideTheWebViewsOwnGestures) {
  server.setPage("/plain.png", bytes(UIImage::imageWithColor(UIColor::colorWithRed(0.3, 0.5, 0.7, 1), {80, 80})));
  server.setPage("/plain.html", picturePage("/plain.png"));
  auto vc = open("/plain.html");
  // A gesture of the page's own that shares the finger with the container's long press.
  int ownPresses = 0;
  // A long press goes through several states, and counting the beginning alone gives one per
  // press.
  auto own = UILongPressGestureRecognizer::create([&](UIGestureRecognizer& recognizer) {
    if (recognizer.state() == UIGestureRecognizerStateBegan) ++ownPresses;
  });
  vc->webView()->addGestureRecognizer(own);

  EXPECT_EQ(holdOnPage(*vc), (std::vector<std::string>{"保存图片", "查看大图", "取消"}));
  // Exactly one: the container's recognizer neither blocked the page's own gesture nor made it
  // start twice.
  EXPECT_EQ(ownPresses, 1);
  ASSERT_TRUE(driver.pressAlertButton("取消"));
  driver.settle();
}

TEST_F(MainViewControllerShareTest, HoldingTextShowsNothingAndAPlainTextCodeShowsTheResultScreen) {
  auto vc = open("/a.html");
  // The page holds just a paragraph, so no picture address is found, and that is what ends the
  // wait inside holdOnPage().
  EXPECT_TRUE(holdOnPage(*vc).empty());
  EXPECT_EQ(vc->imgUrl(), "");

  server.setPage("/text.png", bytes(QRCodeGenerator::qrImageForString("会议室 B-12", 150, nullptr)));
  server.setPage("/text.html", picturePage("/text.png"));
  auto text = open("/text.html");
  EXPECT_EQ(holdOnPage(*text).size(), 4u);
  EXPECT_EQ(text->qrCodeInfo(), "会议室 B-12");
  ASSERT_TRUE(driver.pressAlertButton("识别二维码"));
  driver.settle();
  // The code's content is no web address, so it must lead to the result screen instead of a new
  // container. The cast gives null for any other screen.
  auto result = std::dynamic_pointer_cast<QRResultViewController>(stack->topViewController());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->result(), "会议室 B-12");
  EXPECT_TRUE(result->hidesBottomBarWhenPushed());
  // Leaves the result screen before the next container is pushed.
  stack->popViewControllerAnimated(false);
  driver.settle();

  // A missing picture still offers saving and viewing, nothing to recognise.
  server.setPage("/broken.html", picturePage("/missing.png"));
  auto broken = open("/broken.html");
  // The server has no such picture. The container knows its address all the same, which is enough
  // to offer the first two options.
  EXPECT_EQ(holdOnPage(*broken), (std::vector<std::string>{"保存图片", "查看大图", "取消"}));
  EXPECT_FALSE(broken->imgLongPress());
}

}  // namespace
