// Every screen that places itself by the phone's bars, opened as a person opens it on each of the
// four phones: nothing a user taps or reads lies under the status area (the sensor housing), under a
// navigation or tab bar, in the home indicator's band or off the screen, and the screens' own bars
// keep clear of what they hold. A colleague signed in against the local app server, the shell's
// delegate, the tabs' opaque stacks; a page of the container where a page opens the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/chat/ChatViewController.h"
#include "app/contacts/ContactObjectManager.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/BmrHost.h"
#include "app/core/ImageHelper.h"
#include "app/core/UIViewController_MJPopupViewController.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/WebService.h"
#include "app/core/VTSessionManager.h"
#include "app/core/VTViewController.h"
#include "app/im/ImManager.h"
#include "app/messages/MessageViewController.h"
#include "app/messages/MsgDetailViewController.h"
#include "app/scan/DrawToolbar.h"
#include "app/scan/DrawViewController.h"
#include "app/scan/FreehandDrawView.h"
#include "app/scan/QRResultViewController.h"
#include "app/scan/ScreenShareController.h"
#include "app/scan/ShareViewController.h"
#include "app/scan/VantrelWebViewController.h"
#include "app/search/LocalMessageSearch.h"
#include "app/search/VTContactSearchViewController.h"
#include "app/search/VoiceController.h"
#include "app/search/VoiceInputView.h"
#include "app/settings/VTGestureCode.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/SYAppStart.h"
#include "app/shell/VTPlatformAPIHandler.h"
#include "app/signin/QNNavController.h"
#include "app/signin/WelcomeViewController.h"
#include "app/web/AdjustFontSizeViewController.h"
#include "app/web/MainViewController.h"
#include "app/web/ModalViewController.h"
#include "app/workbench/AppCenterShareView.h"
#include "platform/audio/AudioDevices.h"
#include "platform/device/ABAddressBook.h"
#include "platform/device/AVAudioSession.h"
#include "platform/device/LAContext.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/Sandbox.h"
#include "platform/services/ImageCache.h"
#include "platform/services/SpeechRecognizer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/app/messages/MessageCentreFixture.h"
#include "tests/app/web/PageAnswers.h"
#include "tests/support/media/TestTone.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace screens_under_bars {
namespace {

// Each value is one way to a screen. A new one also needs a name in `nameOf`, a case in `open` and
// a place in the suite's value list at the end; leaving out the last compiles and simply runs no
// test for it.
enum class Screen {
  Search,
  VoiceSearch,
  VoiceEditor,
  Chat,
  Doodle,
  ScanResult,
  DownloadPage,
  PersonCard,
  StreamMenu,
  WebVoicePanel,
  ContactPick,
  ShareSheet,
  WebModal,
  ScreenshotShare,
  TipCardShare,
  FontSizeSheet,
  LockOverlay,
  Guide,
  LaunchPicture,
};

// The name becomes part of the test's name, where googletest takes only letters, digits and
// underscores, and of the picture's file name. Two screens with one name would clash in both.
const char* nameOf(Screen screen) {
  switch (screen) {
    case Screen::Search: return "search";
    case Screen::VoiceSearch: return "voice_search";
    case Screen::VoiceEditor: return "voice_editor";
    case Screen::Chat: return "chat";
    case Screen::Doodle: return "doodle";
    case Screen::ScanResult: return "scan_result";
    case Screen::DownloadPage: return "download_page";
    case Screen::PersonCard: return "person_card";
    case Screen::StreamMenu: return "stream_menu";
    case Screen::WebVoicePanel: return "web_voice_panel";
    case Screen::ContactPick: return "contact_pick";
    case Screen::ShareSheet: return "share_sheet";
    case Screen::WebModal: return "web_modal";
    case Screen::ScreenshotShare: return "screenshot_share";
    case Screen::TipCardShare: return "tip_card_share";
    case Screen::FontSizeSheet: return "font_size_sheet";
    case Screen::LockOverlay: return "lock_overlay";
    case Screen::Guide: return "guide";
    case Screen::LaunchPicture: return "launch_picture";
  }
  // Reached only by a value the switch doesn't list. With no default there, a compiler that checks
  // switches over enums can point out a forgotten screen.
  return "?";
}

// googletest finds this through the argument's namespace, so it must stay beside the enum;
// failures then show "chat" instead of a bare number.
void PrintTo(Screen screen, std::ostream* out) { *out << nameOf(screen); }

// One phone of the matrix: the model the simulated screen takes, and the label used in test and
// file names.
struct Phone {
  UIScreenModel model;
  const char* name;
};
// Without it googletest would print the struct's raw bytes, a pointer among them, which can differ
// from run to run.
void PrintTo(const Phone& phone, std::ostream* out) { *out << phone.name; }
const Phone kPhones[] = {{UIScreenModel::Phone320x568, "320x568"},
                         {UIScreenModel::Phone375x667, "375x667"},
                         {UIScreenModel::Phone375x812, "375x812"},
                         {UIScreenModel::Phone414x896, "414x896"}};

// Views under different parents can only be compared in common coordinates. Bounds are in the
// view's own system, which is the one converted from, and in UIKit a null target stands for the
// window.
CGRect inWindow(const UIView& view) { return view.convertRectToView(view.bounds(), nullptr); }

// What a screen showed: the check's options, and pairs of its own views that must not overlap (a
// button over a bar, a bar over the picture).
struct Shown {
  // Its ignore list holds plain pointers, so a view put there must stay in the window until the
  // picture is taken.
  LayoutCheckOptions options;
  // Shared pointers, so both views outlive `open`. Neither may be null: the test asserts that
  // before it measures them.
  std::vector<std::pair<std::shared_ptr<UIView>, std::shared_ptr<UIView>>> apart;
};

// Answers every dictation with nothing: the screens listen and wait.
class Silence final : public SpeechRecognitionEngine {
 public:
  // Accepting any language leaves a voice screen no reason to turn dictation down for the language
  // it asks for.
  bool supportsLanguage(const std::string&) const override { return true; }
  Outcome recognize(const std::map<std::string, std::string>&, const Data&) override { return {}; }
};

// The parameter is a pair of screen and phone, and googletest builds a new fixture for each pair.
// SetUp prepares the phone, the user and the devices, `open` leads to the screen by way of `tab`,
// `pushed` or `page`, and the one test at the end judges the result. The page helpers are
// inherited so that cases can run plug-in actions with `call`.
class ScreensUnderBars : public ChatTest,
                         protected PageAnswers,
                         public testing::WithParamInterface<std::tuple<Screen, Phone>> {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    // The model is set before the delegate and the screens below exist, so they are laid out for
    // this phone from the start rather than resized later.
    UIScreen::mainScreen().setModel(std::get<1>(GetParam()).model);
    const MessageCentreColleague colleague = signInNextColleague();
    server = colleague.server;
    userId = colleague.userId;
    NSUserDefaults::standardUserDefaults().setBool(true, "ud_im_enable");
    VTSessionManager::sharedInstance().setLoginUserInfo({{"name", "林小帆"}, {"tenant_name", "成范地产"}});
    delegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(delegate);
    // A granted permission, a test tone as the microphone and the silent engine let the voice
    // screens open and keep listening without a question to the user or a real device.
    AVAudioSession::sharedInstance().setDeviceRecordPermission(AVAudioSessionRecordPermission::Granted);
    AudioDevices::setInputDescription(kTestToneInput);
    SpeechRecognizer::setEngine(std::make_shared<Silence>());
    web.setPage("/p.html", kAnsweringPage);
    sandbox.runUntilIdle();
  }

  // Runs after every case, whichever screen it opened, and also when SetUp stopped half-way. That
  // is why the lock and the delegate are tested for null. Most of what is undone here lives in
  // singletons or static state, which would otherwise carry over into the next case in the same
  // process.
  void TearDown() override {
    // Animations and queued work end first, while the objects they use are still in place.
    driver.settle();
    SYAppStart::clear();
    // The lock is reached through a static accessor and can outlive the case, so its handler goes
    // before the overlay does and the removal has none left to call.
    if (auto lock = VTGestureUnlockViewController::gestureCodeVC()) lock->setEnter(nullptr);
    VTGestureUnlockViewController::removeGestureUnlockView();
    if (delegate) delegate->closeScreenShot();
    VTContactManager::sharedInstance().removeSelectedView();
    UIApplication::sharedApplication().setStatusBarHidden(false);
    SpeechRecognizer::setEngine(nullptr);
    AudioDevices::reset();
    AVAudioSession::sharedInstance().reset();
    LAContext::resetDevice();
    ABAddressBook::resetDevice();
    ContactObjectManager::resetSharedInstance();
    LocalMessageSearch::clearCache();
    ImageCache::sharedImageCache().clearMemory();
    VTSessionManager::sharedInstance().setLogined(false);
    NSBundle::mainBundle().clearDeploymentOverrides();
    Reachability::setOverride(std::nullopt);
    // The base class was set up first, so it is taken down last.
    ChatTest::TearDown();
  }

  // The shell's first tab: an opaque stack in the tab bar, in the delegate's window.
  std::shared_ptr<UINavigationController> tab(std::shared_ptr<UIViewController> root) {
    auto stack = UINavigationController::create(std::move(root));
    // Under UIKit's rules a screen's content starts below an opaque bar but may reach under a
    // translucent one, so this decides where the root's view begins.
    stack->navigationBar().setTranslucent(false);
    auto tabs = UITabBarController::create();
    tabs->setViewControllers({stack});
    delegate->setTabbarController(tabs);
    // Kept in the fixture because the cases that lay a view straight on the window add it here
    // after this call.
    window = driver.showInWindow(tabs);
    delegate->setWindow(window);
    return stack;
  }
  // A screen pushed over a tab's root, the tab bar hidden, as the application pushes its screens.
  std::shared_ptr<UINavigationController> pushed(std::shared_ptr<UIViewController> screen) {
    auto stack = tab(VTViewController::create());
    // UIKit reads this flag while pushing; set afterwards, it would leave the tab bar in place for
    // this push.
    screen->setHidesBottomBarWhenPushed(true);
    stack->pushViewController(std::move(screen), false);
    driver.settle();
    return stack;
  }
  // A light app's page, loaded with the bridge library.
  std::shared_ptr<MainViewController> page() {
    auto vc = MainViewController::create();
    // The address must be known before the push, since showing the screen loads its view and with
    // it the page.
    vc->setStartPage(web.url("/p.html"));
    pushed(vc);
    // Three signs are needed: the page has loaded once, no load is running, and its script has
    // defined the bridge. An action called before that would throw inside the page and never be
    // answered.
    EXPECT_TRUE(WebPageProbe::waitFor([&] {
      return vc->loadSuccessOnceTime() && !vc->webView()->isLoading() &&
             vc->webView()->stringByEvaluatingJavaScriptFromString("typeof window.cfnbridge") == "object";
    }));
    driver.settle();
    return vc;
  }
  template <class T>
  std::shared_ptr<T> topOf(const std::shared_ptr<UINavigationController>& stack) {
    return std::dynamic_pointer_cast<T>(stack->topViewController());
  }

  // Leads to the screen and returns what the test should compare. Failures on the way are recorded
  // without ending the case, so an empty result may also mean that the screen never came up.
  Shown open(Screen screen);
  Shown search();
  Shown chat();
  Shown personCard();
  Shown streamMenu();

  LocalAppServer* server = nullptr;
  std::string userId;
  std::shared_ptr<AppDelegate> delegate;
  std::shared_ptr<UIWindow> window;
  WebTestServer web;
  UIDriver driver;
};

// The messages tab's search over the tab bar, with more results than the screen holds: the phone
// book's, the directory's and the messages'.
Shown ScreensUnderBars::search() {
  const std::string folder = Sandbox::home() + "/phonebook";
  std::filesystem::create_directories(folder);
  // Seven people with one surname, 王, which the typed "wang" is to find. The index completes both
  // the given name and the number, so p3 is 王小3 with 13800000003, and no two entries coincide.
  for (int i = 0; i < 7; ++i) {
    std::ofstream(folder + "/p" + std::to_string(i) + ".vcf")
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:p" << i << "\r\nN:王;小" << i << ";;;\r\nTEL;TYPE=CELL:1380000000" << i
        << "\r\nEND:VCARD\r\n";
  }
  ABAddressBook::setSource(std::make_shared<ABVCardFolderSource>(folder));
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  // The manager is made anew after the source and the permission are set, so that it reads this
  // folder and not a list it already held. Loading ends later, which is why the array is awaited
  // and not read at once.
  ContactObjectManager::resetSharedInstance();
  ContactObjectManager::sharedInstance().getLocalContactArray();
  EXPECT_TRUE(sandbox.runUntil([] { return ContactObjectManager::sharedInstance().contactObjectArray() != nullptr; }));
  Value messages = Value::array();
  // The day is a fixed 0 followed by i + 1, which gives 01 to 07. From ten messages on, the date
  // would come out malformed, as in 2026-01-010.
  for (int i = 0; i < 7; ++i) {
    messages.push_back({{"msg_type", "text"},
                        {"msg_time", "2026-01-0" + std::to_string(i + 1) + " 10:00:00"},
                        {"msg_content", {{"content", "王总的周报 " + std::to_string(i)}}}});
  }
  EXPECT_TRUE(FastCoder::archiveRootObject(Value{{"appLogo", ""}, {"msglist", messages}},
                                           Utility::documentsDirectory() + "/MessageSearchList_3021_管理简讯.fastSearch"));
  // Drops what an earlier search may have kept in memory, so that the archive just written is the
  // one consulted.
  LocalMessageSearch::clearCache();

  // A storyboard can be instantiated by name only once it is registered, and the tab goes on to
  // open screens from the others.
  MessageViewController::registerStoryboard();
  MsgDetailViewController::registerStoryboard();
  VTContactSearchViewController::registerScreens();
  auto messagesTab = std::dynamic_pointer_cast<MessageViewController>(
      UIStoryboard::storyboardWithName(MessageViewController::kStoryboard)->instantiateInitialViewController());
  tab(messagesTab);
  sandbox.runUntilIdle();
  auto bar = driver.findByClass<UISearchBar>({messagesTab->view().get()});
  // The tap is what makes the tab add the search as a child controller; the loop below then picks
  // it out by its type.
  EXPECT_TRUE(bar && driver.tap(bar->searchTextField()));
  driver.settle();
  std::shared_ptr<VTContactSearchViewController> found;
  for (auto& child : messagesTab->childViewControllers()) {
    if (auto one = std::dynamic_pointer_cast<VTContactSearchViewController>(child)) found = one;
  }
  // The steps below dereference the search, so the case records its failure and leaves here
  // instead of crashing.
  if (!found) {
    ADD_FAILURE() << "no search";
    return {};
  }
  driver.type(found->searchBar()->searchTextField(), "wang");
  // Results come from several sources at different times, so a non-empty list alone isn't enough:
  // the search must also report that it has finished.
  EXPECT_TRUE(sandbox.runUntil([&] { return !found->progressStarting() && found->searchResult().size() >= 2; }));
  // Puts the keyboard away, which would otherwise cover the last results.
  found->searchBar()->searchTextField()->resignFirstResponder();
  driver.settle();
  // The last results, as far as the list scrolls.
  UITableView& table = *found->tableView();
  // A list shorter than its view can have a negative maximum: -40 becomes 0 and the list stays at
  // its top, while 320 scrolls down by 320.
  table.setContentOffset({0, std::max<CGFloat>(0, table.maximumContentOffset().y)});
  driver.settle();
  // The tab's own list lies under the search, which covers it.
  Shown shown;
  // Every sibling of the search's view is left out of the check. The tab's view still holds them,
  // so the plain pointers remain valid.
  for (auto& view : messagesTab->view()->subviews()) {
    if (view != found->view()) shown.options.ignore.push_back(view.get());
  }
  return shown;
}

// A conversation with more messages than the screen holds, read from its top while a new one
// comes: the unseen-messages button shows above the input bar.
Shown ScreensUnderBars::chat() {
  signIn(me, "me");
  NSUserDefaults::standardUserDefaults().setObject(me.user, ImManager::kImUserIdKey);
  // The client belongs to `me`; the manager only gets a pointer to it. As no regular start-up
  // takes place, the flag on the next line is set by hand.
  ImManager::sharedInstance().setClientForTesting(me.im.get());
  ImManager::sharedInstance().setIsImInitSuccess(true);
  // The process number keeps the partner apart from that of another test process running at the
  // same time.
  const std::string partner = "partner" + std::to_string(::getpid());
  auto screen = ChatViewController::initWithConversationChatter(partner, IMConversation::Chat);
  if (!screen) {
    ADD_FAILURE() << "no chat";
    return {};
  }
  pushed(screen);
  // Adds one message from the partner as if it had just arrived. Times are a second apart, so
  // message 3 is stamped 1,700,000,003,000 ms and the order is unambiguous. The loop runs idle
  // after each one, so the list has taken it in before the next.
  auto received = [&](int n) {
    auto message = IMMessage::create(partner, partner, me.user, IMMessageBody::textBody("消息 " + std::to_string(n)),
                                     std::nullopt);
    message->setTimestamp(1'700'000'000'000 + n * 1000);
    message->setDirection(IMMessage::Receive);
    screen->addMessageToDataSource(message);
    sandbox.runUntilIdle();
  };
  for (int n = 0; n < 16; ++n) received(n);
  // Back to the top, away from the newest message. Only a message that comes while the reader is
  // up here counts as unseen.
  screen->tableView()->setContentOffset({0, 0});
  driver.settle();
  received(16);
  driver.settle();
  EXPECT_FALSE(screen->btn_msg_tip()->isHidden());
  // The count is read off the badge: white on a plain blue, the picture under it carrying no white.
  UIButton& tip = *screen->btn_msg_tip();
  // Sixteen messages came before the scroll and one after it, so the badge says 1 and not 17.
  EXPECT_EQ(tip.titleForState(UIControlStateNormal), "1");
  const CGRect count = tip.titleLabel()->frame();
  EXPECT_FALSE(CGRectIsEmpty(count));
  // The button is drawn twice, with and without its label, so that a white pixel can be put down
  // to the digit or to the picture beneath it. The label is shown again afterwards, since the same
  // button is part of the final check.
  auto withCount = tip.snapshotImage(2);
  tip.titleLabel()->setHidden(true);
  auto under = tip.snapshotImage(2);
  tip.titleLabel()->setHidden(false);
  int inked = 0, whiteUnder = 0;
  // Two pixels a point.
  for (int y = static_cast<int>(2 * count.origin.y); y < static_cast<int>(2 * CGRectGetMaxY(count)); ++y) {
    // The label's frame is in the button's coordinates, as the snapshots are, so doubling is the
    // whole conversion: a label from x = 5 to 12 covers pixel columns 10 to 23.
    for (int x = static_cast<int>(2 * count.origin.x); x < static_cast<int>(2 * CGRectGetMaxX(count)); ++x) {
      const UIColor a = withCount->colorAtPixel(x, y), b = under->colorAtPixel(x, y);
      // Near-white and mostly opaque in the picture alone. Such a pixel would make the digit's
      // white impossible to tell apart.
      if (b.red() > 0.8 && b.green() > 0.8 && b.blue() > 0.8 && b.alpha() > 0.5) ++whiteUnder;
      // White with the label, and without it an opaque pixel low in red. White over (0.1, 0.4,
      // 0.9) counts; white over a transparent corner doesn't, because there the digit would have
      // left the badge.
      if (a.red() > 0.8 && a.green() > 0.8 && a.blue() > 0.8 && b.alpha() > 0.5 && b.red() < 0.5) ++inked;
    }
  }
  EXPECT_EQ(whiteUnder, 0) << "the picture under the count has white of its own";
  // Asks for more than three pixels, so a stray edge pixel can't pass for a readable digit.
  EXPECT_GT(inked, 3) << "the count's white lies on the badge";
  Shown shown;
  shown.apart.emplace_back(screen->btn_msg_tip(), screen->chatToolbar());
  return shown;
}

// A colleague's card from a page, with the bar that sends them a message.
Shown ScreensUnderBars::personCard() {
  auto vc = page();
  auto stack = vc->navigationController();
  // The demo user, by the number the directory gives a person.
  call(*vc, "openContactDetail", R"({"userId":"1"})");
  // Three controllers are the tab's root, the page and the card, so the wait ends when the card
  // has been pushed.
  EXPECT_TRUE(sandbox.runUntil([&] { return stack->viewControllers().size() == 3; }));
  driver.settle();
  EXPECT_TRUE(driver.findByText("发消息"));
  return {};
}

// A message stream with the server's menu bar at its foot.
Shown ScreensUnderBars::streamMenu() {
  // The reply isn't used and both callbacks are empty; the loop runs idle before the stream is
  // built.
  WebService::request_server(Bmr_Host() + "/api/bmr/get-message-list", {{"bmr_user_id", userId}}, "text",
                             [](const WebService::Operation&, const Data&) {},
                             [](const WebService::Operation&, const NSError&) {});
  sandbox.runUntilIdle();
  MsgDetailViewController::registerStoryboard();
  auto stream = std::dynamic_pointer_cast<MsgDetailViewController>(
      UIStoryboard::storyboardWithName(MsgDetailViewController::kStoryboard)->instantiateInitialViewController());
  // The stream's fields are filled in before the push, because pushing loads its view and the
  // screen must know by then which app it shows.
  stream->title_name = "审批";
  stream->app_code = "approval";
  stream->tenant_id = "t-demo";
  stream->avoid_disturbing = 0;
  pushed(stream);
  // The menu arrives from the server after the screen is up. Checking earlier would picture a
  // stream without its bar.
  EXPECT_TRUE(sandbox.runUntil([&] { return stream->arrMenu().size() == 3; }));
  driver.settle();
  EXPECT_FALSE(stream->viewCustomMenu()->isHidden());
  return {};
}

// A case takes the steps that lead to its screen, waits with `runUntil` or `waitFor` for what
// arrives later, and settles so that nothing is measured in mid-animation. Where a case can tell,
// it also expects a sign of the screen, such as a button's text, because a picture of the wrong
// screen might pass the layout check.
Shown ScreensUnderBars::open(Screen screen) {
  switch (screen) {
    case Screen::Search:
      return search();
    case Screen::VoiceSearch: {
      auto host = VTViewController::create();
      tab(host);
      VoiceController::registerStoryboard();
      VoiceController::presentFrom(host);
      driver.settle();
      EXPECT_TRUE(driver.findByText("关闭"));
      return {};
    }
    case Screen::VoiceEditor: {
      auto vc = page();
      call(*vc, "startRecord", "{voiceInput:true}");
      EXPECT_TRUE(sandbox.runUntil([&] { return vc->voiceInputView() != nullptr; }));
      auto panel = vc->voiceInputView();
      // The silent engine never supplies text, so the panel gets a sentence and is made editable
      // by hand; the tap on it then opens the editor.
      panel->textViewContent()->setText("一句话");
      panel->textViewContent()->setEditable(true);
      EXPECT_TRUE(driver.tap(panel->textViewContent()));
      driver.settle();
      EXPECT_TRUE(driver.findByClass<EditVoiceTextView>());
      return {};
    }
    case Screen::Chat:
      return chat();
    case Screen::Doodle: {
      auto opener = VTViewController::create();
      tab(opener);
      DrawViewController::registerStoryboard();
      auto draw = std::dynamic_pointer_cast<DrawViewController>(
          UIStoryboard::storyboardWithName(DrawViewController::kStoryboard)->instantiateInitialViewController());
      // Taller than any phone: it fills the room between the bars.
      draw->setImage_result(UIImage::imageWithColor(UIColor(0.5, 0.5, 0.5, 1), {300, 2000}, 1));
      draw->setLocalResourceId("bmrLocalResource_5F0C2B1E");
      // Presented inside a stack of its own, which gives the drawing screen the navigation bar it
      // is compared with below.
      opener->presentViewController(UINavigationController::create(draw), true);
      driver.settle();
      // The screen reaches under its bar; the picture must start below it and end above the undo bar.
      Shown shown;
      const std::shared_ptr<UIView> canvas = draw->drawView();
      shown.apart.emplace_back(draw->navigationController()->navigationBarPtr(), canvas);
      shown.apart.emplace_back(draw->toolbar(), canvas);
      shown.apart.emplace_back(draw->viewTool(), canvas);
      return shown;
    }
    case Screen::ScanResult: {
      auto result = QRResultViewController::create();
      std::string text;
      // Sixty addresses make a text far longer than any of the phones can show, so it would run
      // beneath the copy button if the two weren't kept apart.
      for (int i = 0; i < 60; ++i) text += "https://example.com/very/long/scanned/text/" + std::to_string(i) + " ";
      result->setResult(text);
      pushed(result);
      EXPECT_TRUE(driver.findByText(QRResultViewController::kCopyTitle));
      return {};
    }
    case Screen::DownloadPage: {
      auto download = VantrelWebViewController::create();
      download->setStrUrl(Bmr_Host() + "/bmrdownload/jump.html");
      pushed(download);
      // The title view is missing at first; waiting for it makes sure the bar is judged with its
      // content in place.
      EXPECT_TRUE(WebPageProbe::waitFor([&] { return download->navigationItem().titleView() != nullptr; }));
      driver.settle();
      return {};
    }
    case Screen::PersonCard:
      return personCard();
    case Screen::StreamMenu:
      return streamMenu();
    case Screen::WebVoicePanel: {
      auto vc = page();
      // The same action as for the editor, but the case stops at the panel itself, still
      // listening.
      call(*vc, "startRecord", "{voiceInput:true}");
      EXPECT_TRUE(sandbox.runUntil([&] { return vc->voiceInputView() != nullptr; }));
      driver.settle();
      return {};
    }
    case Screen::ContactPick: {
      auto vc = page();
      call(*vc, "chooseContact", "{max:5}");
      EXPECT_TRUE(sandbox.runUntil([&] { return vc->presentedViewController() != nullptr; }));
      driver.settle();
      // The bar of chosen contacts is held by the shared manager and not by the picker, so
      // TearDown removes it through that manager.
      auto bar = VTContactManager::sharedInstance().viewChoosedContact();
      EXPECT_TRUE(bar);
      return {};
    }
    case Screen::ShareSheet: {
      auto vc = page();
      EXPECT_TRUE(driver.tap(vc->btn_nav_Right()));
      driver.settle();
      EXPECT_TRUE(vc->shareVC());
      return {};
    }
    case Screen::WebModal: {
      auto vc = page();
      // The argument is pasted into the script as JavaScript source and not parsed as JSON, so its
      // keys need no quotes.
      call(*vc, "modal",
           R"({buttonLabels:["知道了","去看看"],entity:[{title:"新功能",content:"审批可以在消息里直接处理了。",image:null}]})");
      EXPECT_TRUE(sandbox.runUntil([&] { return vc->modalVC() != nullptr; }));
      driver.settle();
      // The card shows below the page's bar, as it does under the short bars.
      Shown shown;
      shown.apart.emplace_back(vc->navigationController()->navigationBarPtr(), vc->modalVC()->vBg());
      return shown;
    }
    case Screen::ScreenshotShare: {
      auto top = VTViewController::create();
      tab(top);
      // As the shell lays it on the window when the user takes a screenshot.
      auto popup = ScreenShareController::create(ImageHelper::imageWithScreenshot());
      popup->view()->setFrame(UIScreen::mainScreen().bounds());
      popup->setCurrentVC(Utility::getCurrentVC());
      // The delegate is told about the popup as well, so that `closeScreenShot` in TearDown has it
      // to close.
      delegate->setIsShowingScreenShare(true);
      delegate->setScreenVC(popup);
      window->addSubview(popup->view());
      driver.settle();
      return {};
    }
    case Screen::TipCardShare: {
      auto presenter = VTViewController::create();
      tab(presenter);
      // As the workbench lays it on the window.
      auto card = AppCenterShareView::initWithFrame(UIScreen::mainScreen().bounds(),
                                                    {{"text", "同心协力，成就每一个家的梦想。"}}, presenter);
      // Added to the window itself, the card lies above the tab bar and must keep clear of the
      // phone's bars on its own.
      window->addSubview(card);
      driver.settle();
      return {};
    }
    case Screen::FontSizeSheet: {
      auto vc = page();
      EXPECT_TRUE(driver.tap(vc->btn_nav_Right()));
      driver.settle();
      // Without a share sheet the search for its entry is skipped, and the expectation at the end
      // of the case reports the failure.
      if (auto share = vc->shareVC()) {
        for (auto& view : driver.findAllByClass<UIView>({share->view().get()})) {
          // The tag alone isn't enough: the view must also carry a gesture recognizer, or the tap
          // would have no effect. The loop ends at the first match, since the tap may already
          // change the sheet.
          if (view->tag() == ShareViewController::FontSize && !view->gestureRecognizers().empty()) {
            EXPECT_TRUE(driver.tap(view));
            break;
          }
        }
      }
      driver.settle();
      EXPECT_TRUE(vc->adjustFontSizeVC());
      return {};
    }
    case Screen::LockOverlay: {
      // Code, switch, sensor type and the user's own fingerprint setting all have to be in place
      // before the overlay is asked for. The setting's key starts with the user's id, so it holds
      // for this colleague only.
      VTGestureCode::set_gestureCode("0148");
      VTGestureCode::set_screenStatus(true);
      LAContext::setDeviceBiometryType(LABiometryTypeTouchID);
      NSUserDefaults::standardUserDefaults().setBool(true, userId + "touchid");
      tab(VTViewController::create());
      EXPECT_TRUE(VTPlatformAPIHandler::sharedInstance().syncGestureLockViewOnEnter([] {}));
      driver.settle();
      EXPECT_TRUE(driver.findByText("忘记手势密码?"));
      // The fingerprint entry is expected next to the forgotten-pattern one, so the overlay is
      // checked with both in place.
      EXPECT_TRUE(driver.findByText("指纹解锁"));
      return {};
    }
    case Screen::Guide: {
      // The guide comes without tabs, so the window is made here and not in `tab`. Storing it in
      // the fixture keeps it alive until the check is done.
      window = driver.showInWindow(QNNavController::create(WelcomeViewController::create()));
      driver.settle();
      return {};
    }
    case Screen::LaunchPicture: {
      tab(VTViewController::create());
      NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
      defaults.setString("https://example.com/tenant.png", "lanuch_pic_url");
      defaults.setString("https://example.com/t", "lanuch_url");
      // The picture is cached under exactly the address stored above, so it can be shown at once
      // without a request to that host.
      ImageCache::sharedImageCache().storeImage(UIImage::imageWithColor(UIColor(0.1, 0.5, 0.2, 1), {4, 4}, 1),
                                                "https://example.com/tenant.png");
      SYAppStart::show();
      driver.settle();
      // The launch picture has a window of its own, so the text is looked for there and not in the
      // window of the tabs.
      EXPECT_TRUE(driver.findByText("查看详情", {SYAppStart::startImageWindow().get()}));
      return {};
    }
  }
  return {};
}

TEST_P(ScreensUnderBars, NothingATapOrTheEyeNeedsLiesUnderABarInTheHomeBandOrOffTheScreen) {
  const auto [screen, phone] = GetParam();
  const Shown shown = open(screen);
  // Only fatal failures stop here. After a failed EXPECT in `open` the picture is still taken, and
  // it shows what came up instead.
  if (HasFatalFailure()) return;
  // One call both stores the picture and applies the layout check, with the options the screen
  // asked for.
  EXPECT_TRUE(driver.saveScreenPNG(std::string("bars/") + nameOf(screen) + "-" + phone.name + ".png", shown.options));
  for (const auto& [a, b] : shown.apart) {
    ASSERT_TRUE(a && b);
    const CGRect overlap = CGRectIntersection(inWindow(*a), inWindow(*b));
    // Separate views intersect in a null rectangle, and touching edges may share up to half a
    // point from rounding. An overlap of 375 x 0.4 passes, one of 375 x 1 fails.
    EXPECT_TRUE(CGRectIsNull(overlap) || overlap.size.width <= 0.5 || overlap.size.height <= 0.5)
        << "a " << typeid(*a).name() << " at " << inWindow(*a).origin.y << " overlaps a " << typeid(*b).name()
        << " by " << overlap.size.height << " points";
  }
}

// Gives names such as "chat_375x812". googletest requires them to be unique within the suite,
// which holds as long as no two screens or phones share a name.
std::string caseName(const testing::TestParamInfo<std::tuple<Screen, Phone>>& info) {
  return std::string(nameOf(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
}

// Nineteen screens on four phones make 76 cases, so one screen can be run on one phone by
// filtering on its name.
INSTANTIATE_TEST_SUITE_P(
    EveryPhone, ScreensUnderBars,
    testing::Combine(testing::Values(Screen::Search, Screen::VoiceSearch, Screen::VoiceEditor, Screen::Chat,
                                     Screen::Doodle, Screen::ScanResult, Screen::DownloadPage, Screen::PersonCard,
                                     Screen::StreamMenu, Screen::WebVoicePanel, Screen::ContactPick,
                                     Screen::ShareSheet, Screen::WebModal, Screen::ScreenshotShare,
                                     Screen::TipCardShare, Screen::FontSizeSheet, Screen::LockOverlay,
                                     Screen::Guide, Screen::LaunchPicture),
                     testing::ValuesIn(kPhones)),
    caseName);

}  // namespace
}  // namespace screens_under_bars
