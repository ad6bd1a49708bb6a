/*
 * Drives a GTK window holding a phone-sized screen with made-up pointer, key and focus events, and
 * checks what reaches the views, web pages and application delegate inside it. The fixture builds
 * the window, a white root window and a WindowSystem that sends events and captures pictures; the
 * sandbox turns the main loop and moves time forward. Anything a page or another process does
 * arrives later, so tests poll for it with runUntil before checking. Application, pasteboard and
 * notification centre are shared by the whole process, so tests reset them or remove their
 * observers.
 */
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/device/AudioServices.h"
#include "platform/device/CLLocationManager.h"
#include "platform/device/CMMotionManager.h"
#include "platform/device/GeoClueLocationSource.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/DesktopWindow.h"
#include "platform/uikit/RefreshHeader.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"
#include "tests/platform/host/WindowSystem.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/web/WebTestServer.h"

namespace {
// GTK's own input method, whatever this machine is set to, so composition is the same everywhere.
const bool kSimpleInputMethod = g_setenv("GTK_IM_MODULE", "gtk-im-context-simple", TRUE);

// The desktop's applications: a data folder of this binary's own, set before GIO first looks, with
// one handler for "tel:" that writes the address it was given into "dialed"; nothing answers to "sms:".
std::string makeDesktopData() {
  // Static so that the exit handler below, a lambda without captures, can still reach the path.
  static std::string folder;
  std::string name = (std::filesystem::temp_directory_path() / "chengfan-desktop-XXXXXX").string();
  // mkdtemp replaces the X's in place and creates the folder. On failure the result is empty,
  // which the test of addresses checks before it relies on the handler.
  if (!mkdtemp(name.data())) return "";
  folder = name;
  std::filesystem::create_directories(folder + "/applications");
  {
    std::ofstream script(folder + "/dial.sh");
    // The address goes into a ".part" file that is then renamed. The test waits for "dialed" to
    // exist, and the rename makes it appear with its whole content, never half written.
    script << "#!/bin/sh\nprintf '%s' \"$1\" > " << folder << "/dialed.part && mv " << folder << "/dialed.part " << folder
           << "/dialed\n";
  }
  // The desktop entry runs the script directly, so it has to be executable.
  std::filesystem::permissions(folder + "/dial.sh", std::filesystem::perms::owner_all);
  // The desktop replaces %u with the address being opened. This file and the list of defaults are
  // flushed when the streams go out of scope at the end of the function.
  std::ofstream entry(folder + "/applications/chengfan-test-dialer.desktop");
  entry << "[Desktop Entry]\nType=Application\nName=Test Dialer\nNoDisplay=true\nExec=" << folder
        << "/dial.sh %u\nMimeType=x-scheme-handler/tel;\n";
  // Makes the entry the default for "tel:" addresses; no entry is written for "sms:".
  std::ofstream defaults(folder + "/applications/mimeapps.list");
  defaults << "[Default Applications]\nx-scheme-handler/tel=chengfan-test-dialer.desktop\n";
  g_setenv("XDG_DATA_HOME", folder.c_str(), TRUE);
  // Registered after the static string was constructed, so it runs before that string is destroyed
  // and the path is still valid.
  std::atexit([] { std::filesystem::remove_all(folder); });
  return folder;
}
const std::string kDesktopData = makeDesktopData();

// The centre of a view as a point of the phone's screen, which is what WindowSystem::click takes.
// Converting to a null view gives window coordinates; adding the window's origin makes the result
// right for a window that does not start at the screen's corner.
CGPoint middle(UIView& view) {
  const CGRect r = view.convertRectToView(view.bounds(), nullptr);
  const CGPoint origin = view.window()->frame().origin;
  return {origin.x + CGRectGetMidX(r), origin.y + CGRectGetMidY(r)};
}

// Searches depth first, the view itself before its subviews, and returns the first button showing
// exactly this title, or null. Callers assert the result before they use it.
std::shared_ptr<UIButton> findButton(UIView& view, const std::string& title) {
  if (auto* button = dynamic_cast<UIButton*>(&view); button && button->displayedText() == title) {
    return std::static_pointer_cast<UIButton>(view.shared());
  }
  for (auto& sub : view.subviews()) {
    if (auto found = findButton(*sub, title)) return found;
  }
  return nullptr;
}

// Each channel within a few steps (the desktop's pixel format rounds).
bool near(unsigned rgb, unsigned expected) {
  // The shifts pick blue, green and red in turn. A difference of 4 still passes: 0xD1 against 0xD5
  // is near, 0xD1 against 0xD6 is not.
  for (int shift : {0, 8, 16}) {
    const int a = (rgb >> shift) & 0xFF, b = (expected >> shift) & 0xFF;
    if (a - b > 4 || b - a > 4) return false;
  }
  return true;
}

// Tells the red of the test pages from the white of the views around them: white has a red channel
// of 255 too, but fails on green and blue.
bool isRed(unsigned rgb) { return (rgb >> 16) > 200 && ((rgb >> 8) & 0xFF) < 60 && (rgb & 0xFF) < 60; }

// Keeps a picture where a person can look at it: the sandbox, and $CHENGFAN_SNAPSHOT_DIR when set.
void keep(GdkPixbuf* picture, const AppSandbox& sandbox, const std::string& name) {
  // The first nullptr drops the error and the second ends the list of options, so a picture that
  // cannot be saved does not fail the test.
  gdk_pixbuf_save(picture, sandbox.path(name).c_str(), "png", nullptr, nullptr);
  if (const char* dir = std::getenv("CHENGFAN_SNAPSHOT_DIR")) {
    gdk_pixbuf_save(picture, (std::string(dir) + "/" + name).c_str(), "png", nullptr, nullptr);
  }
}

// Gives each test a fresh window with an empty white root. Tests that derive from it add their
// views to root, call settle() so the layout is on the screen, and then send events through
// system.
class DesktopWindowTest : public ::testing::Test {
 protected:
  // The application and the pasteboard outlive a single test, so what an earlier one left in them
  // is cleared before the window is built. WindowSystem refers to the window and so comes after
  // it.
  DesktopWindowTest() {
    UIApplication::sharedApplication().reset();
    UIPasteboard::generalPasteboard().reset();
    window = std::make_unique<DesktopWindow>(DesktopWindow::Options{UIScreenModel::Phone375x667, "Chengfan test"});
    root = UIWindow::create();
    root->setBackgroundColor(UIColor::whiteColor());
    root->makeKeyAndVisible();
    window->show();
    system = std::make_unique<WindowSystem>(*window);
    settle();
  }

  // Taken down in the reverse order: the WindowSystem goes before the window it refers to. The
  // loop then runs once more so that work queued by the closing is done while the sandbox still
  // exists.
  ~DesktopWindowTest() override {
    UIApplication::sharedApplication().reset();
    root->setHidden(true);
    root.reset();
    system.reset();
    window.reset();
    sandbox.runUntilIdle();
  }

  // Every pending frame drawn and the loop quiet.
  void settle() {
    // Asking for at least one drawn frame keeps the first call, made from the constructor, from
    // succeeding before anything has been drawn.
    EXPECT_TRUE(sandbox.runUntil([&] { return window->framesDrawn() > 0 && !window->frameRequested(); }));
    // The sandbox's own work comes first, then GTK's pending events are handled without blocking
    // for new ones.
    sandbox.runUntilIdle();
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  }

  // Loads `address` into the web view and waits for the page to be complete.
  bool loadPage(UIWebView& web, const std::string& address) {
    NSURLRequest request;
    request.url = address;
    web.loadRequest(request);
    // False when the page is not complete within the time runUntil allows, so callers can give up
    // instead of asking an unfinished page.
    return sandbox.runUntil(
        [&] { return !web.isLoading() && web.stringByEvaluatingJavaScriptFromString("document.readyState") == "complete"; });
  }

  // A page loaded in a web view under the root's drawn views; null if it did not load.
  std::shared_ptr<UIWebView> showPage(WebTestServer& server, const char* html) {
    // The view covers the screen from y 100 to 500, so a page point is the screen point less 100
    // in y: a click at (200, 300) lands at (200, 200) in the page. The tests' coordinates depend
    // on this frame.
    server.setPage("/page.html", html);
    auto web = UIWebView::create(CGRectMake(0, 100, 375, 400));
    root->addSubview(web);
    if (!loadPage(*web, server.url("/page.html"))) return nullptr;
    settle();
    return web;
  }

  // Declared first and therefore destroyed last, after the window and the views that run inside
  // it.
  AppSandbox sandbox;
  std::unique_ptr<DesktopWindow> window;
  std::shared_ptr<UIWindow> root;
  std::unique_ptr<WindowSystem> system;
};

TEST_F(DesktopWindowTest, PointerTapsLongPressesAndPansReachTheViewsUnderIt) {
  int taps = 0;
  auto button = UIButton::buttonWithType(UIButtonTypeSystem);
  button->setFrame(CGRectMake(20, 100, 120, 44));
  button->setTitle("登录", UIControlStateNormal);
  button->addAction([&](UIControl&) { ++taps; }, UIControlEventTouchUpInside);
  root->addSubview(button);

  int longPresses = 0;
  auto pressArea = UIView::create(CGRectMake(20, 200, 200, 80));
  // A recogniser reports more than one state for the same press; counting the beginning alone
  // gives one per press.
  pressArea->addGestureRecognizer(UILongPressGestureRecognizer::create([&](UIGestureRecognizer& r) {
    if (r.state() == UIGestureRecognizerStateBegan) ++longPresses;
  }));
  root->addSubview(pressArea);

  CGPoint panned{0, 0};
  bool panEnded = false;
  auto panArea = UIView::create(CGRectMake(20, 320, 300, 100));
  panArea->addGestureRecognizer(UIPanGestureRecognizer::create([&](UIGestureRecognizer& r) {
    auto& pan = static_cast<UIPanGestureRecognizer&>(r);
    // Updated at every state, so after the release it holds the translation of the whole movement.
    panned = pan.translationInView(pan.view().get());
    if (r.state() == UIGestureRecognizerStateEnded) panEnded = true;
  }));
  root->addSubview(panArea);
  settle();

  // The button covers x 20 to 140 and y 100 to 144, so this is its centre.
  system->click(80, 122);
  EXPECT_EQ(taps, 1);
  system->click(300, 160);  // beside the button
  system->click(141, 122);  // just past its right edge
  EXPECT_EQ(taps, 1);

  // Time is moved by hand: after 0.3 s the press is still too short, after 0.8 s in all it has
  // been recognised. The release must not add a second one.
  system->press(120, 240);
  sandbox.advance(0.3);
  EXPECT_EQ(longPresses, 0);
  sandbox.advance(0.5);
  system->release(120, 240);
  EXPECT_EQ(longPresses, 1);

  // The translation counts from the point of the press, so the first steps, needed to recognise
  // the pan, are not lost: 170 - 50 = 120 across and 372 - 370 = 2 down.
  system->press(50, 370);
  for (double x = 60; x <= 170; x += 10) system->moveTo(x, 372);
  system->release(170, 372);
  EXPECT_TRUE(panEnded);
  EXPECT_DOUBLE_EQ(panned.x, 120);
  EXPECT_DOUBLE_EQ(panned.y, 2);
}

// The scroll view covers y 100 to 400 and can move by 700 points, its 1000 of content less its
// height of 300, so the bottom is never reached here.
TEST_F(DesktopWindowTest, TheWheelScrollsTheScrollViewUnderThePointer) {
  auto scroll = UIScrollView::create(CGRectMake(0, 100, 375, 300));
  scroll->setContentSize(CGSizeMake(375, 1000));
  root->addSubview(scroll);
  settle();
  // Two notches move the content by 80 points, 40 for each.
  system->wheel(100, 200, GDK_SCROLL_DOWN);
  system->wheel(100, 200, GDK_SCROLL_DOWN);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 80);
  // Three notches up against two down: the third would lead to -40 if the offset were not held at
  // 0.
  system->wheel(100, 200, GDK_SCROLL_UP);
  system->wheel(100, 200, GDK_SCROLL_UP);
  system->wheel(100, 200, GDK_SCROLL_UP);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);  // never past the top
  system->wheel(100, 450, GDK_SCROLL_DOWN);        // below it: nothing scrolls
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);

  // A list with a pull-down control: the wheel turned up at its top pulls it down.
  int refreshes = 0;
  scroll->addSubview(RefreshHeader::headerWithRefreshingBlock([&] { ++refreshes; }));
  // One notch down puts the offset at 40, and the notch up is spent on bringing it back to 0. A
  // pull starts only from a notch that finds the list already at its top.
  system->wheel(100, 200, GDK_SCROLL_DOWN);
  system->wheel(100, 200, GDK_SCROLL_UP);
  settle();
  EXPECT_EQ(refreshes, 0) << "up, but not yet at the top";
  system->wheel(100, 200, GDK_SCROLL_UP);
  settle();
  EXPECT_EQ(refreshes, 1);
}

// Refuses one letter and counts the Return keys that reach its field. A later test uses the count
// to show that a field behind an alert hears none.
class RefusingDelegate : public UITextFieldDelegate {
 public:
  bool shouldChangeCharactersInRange(UITextField&, NSRange, const std::string& replacement) override {
    // Compares the whole replacement, so a longer text that merely contains "x" would be accepted.
    return replacement != "x";
  }
  bool textFieldShouldReturn(UITextField&) override {
    ++returns;
    return true;
  }
  int returns = 0;
};

TEST_F(DesktopWindowTest, KeysAndTheInputMethodTypeIntoTheFocusedField) {
  auto field = UITextField::create(CGRectMake(20, 100, 300, 40));
  auto delegate = std::make_shared<RefusingDelegate>();
  field->setDelegate(delegate);
  root->addSubview(field);
  std::vector<std::string> keyboard;
  // Registered under the fixture's address, so the single removeObserver(this) at the end takes it
  // away again.
  NSNotificationCenter::defaultCenter().addObserver(this, UIKeyboardWillShowNotification,
                                                    [&](const NSNotification&) { keyboard.push_back("show"); });
  settle();

  // The middle of the field, which spans x 20 to 320 and y 100 to 140. The click must both focus
  // it and announce the keyboard once.
  system->click(170, 120);
  ASSERT_TRUE(field->isFirstResponder());
  EXPECT_EQ(keyboard, std::vector<std::string>{"show"});

  system->type("hix");  // the delegate refuses "x"
  EXPECT_EQ(field->text(), "hi");
  system->key(GDK_KEY_BackSpace);
  EXPECT_EQ(field->text(), "h");

  // Composing: Ctrl+Shift+U and a code point is the input method's pre-edit, space commits it.
  system->key(GDK_KEY_U, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  // Shift and Control are let go before the digits, which would otherwise arrive as shortcuts; the
  // composition stays open without them.
  system->release(GDK_KEY_Shift_L, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  system->release(GDK_KEY_Control_L, GDK_CONTROL_MASK);
  // 4E2D is the code point of 中. Until it is committed, the field shows the pre-edit "u4e2d" after
  // the "h" already typed and marks it as provisional.
  system->type("4e2d");
  EXPECT_NE(field->markedTextRange().location, NSNotFound);
  EXPECT_EQ(field->text(), "hu4e2d");
  // Committing replaces the five pre-edit characters with the one they stand for and clears the
  // marked range.
  system->key(GDK_KEY_space);
  EXPECT_EQ(field->text(), "h中");
  EXPECT_EQ(field->markedTextRange().location, NSNotFound);

  // The caret moves in front of 中, and Delete removes what follows the caret, unlike BackSpace
  // above.
  system->key(GDK_KEY_Left);
  system->key(GDK_KEY_Delete);
  EXPECT_EQ(field->text(), "h");

  // Selects everything and copies it. The text has to arrive in the application's pasteboard and
  // also on the desktop's clipboard, where other programs can paste it.
  system->key(GDK_KEY_a, GDK_CONTROL_MASK);
  system->key(GDK_KEY_c, GDK_CONTROL_MASK);
  EXPECT_EQ(UIPasteboard::generalPasteboard().string().value_or(""), "h");
  // GTK hands over a newly allocated copy, which is freed below.
  gchar* desktop = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  EXPECT_STREQ(desktop, "h");
  g_free(desktop);
  // End moves the caret behind the text and drops the selection; pasting over the selection would
  // leave "h" instead of "hh".
  system->key(GDK_KEY_End);
  system->key(GDK_KEY_v, GDK_CONTROL_MASK);
  EXPECT_EQ(field->text(), "hh");

  system->key(GDK_KEY_Return);
  EXPECT_EQ(delegate->returns, 1);

  settle();
  // The keyboard panel is drawn at the bottom of the screen.
  GdkPixbuf* picture = system->capture();
  keep(picture, sandbox, "keyboard.png");
  EXPECT_TRUE(near(WindowSystem::pixel(picture, 2, 667 - 2), 0xD1D6DB)) << std::hex << WindowSystem::pixel(picture, 2, 665);
  g_object_unref(picture);
  // The callback refers to the local list, so it has to go before the test returns.
  NSNotificationCenter::defaultCenter().removeObserver(this);
}

// Keeps the indexes of the buttons pressed, in order. An alert with a single button reports 0 for
// it.
class RecordingAlertDelegate : public UIAlertViewDelegate {
 public:
  void alertViewClickedButtonAtIndex(UIAlertView&, long index) override { clicked.push_back(index); }
  std::vector<long> clicked;
};

// The red background lets a captured picture show where the page is visible. The input lies at
// page y 10 and below, so it is clicked at screen y 125, and the listener on the document counts
// clicks on the input as well.
const char kPage[] = R"(<!doctype html><html><head><style>
  html, body { margin: 0; height: 100%; background: #ff0000; }
  input { position: absolute; left: 10px; top: 10px; width: 200px; height: 30px; }
</style></head><body><input id="field">
<script>
  window.clicks = 0;
  document.addEventListener('click', function (e) { window.clicks++; window.lastClick = e.clientX + ',' + e.clientY; });
</script></body></html>)";

// Follows one page through its whole life on the screen: shown, clicked, typed into, held, covered
// by an alert, hidden, shown again and removed. The click count runs on through the test, so later
// checks depend on the clicks made earlier.
TEST_F(DesktopWindowTest, TheWebViewIsALivePageUnderTheDrawnViews) {
  WebTestServer server;
  auto web = showPage(server, kPage);
  ASSERT_TRUE(web);
  GtkWidget* engine = GTK_WIDGET(web->engineView());
  EXPECT_TRUE(gtk_widget_is_ancestor(engine, window->impl().overlay));

  // The page shows where the view lies, and only there.
  GdkPixbuf* picture = nullptr;
  // The page is painted some time after it has loaded, so pictures are taken until the red
  // appears. Each round frees the picture before it; the last one is kept for the checks below.
  ASSERT_TRUE(sandbox.runUntil([&] {
    if (picture) g_object_unref(picture);
    picture = system->capture();
    return isRed(WindowSystem::pixel(picture, 200, 300));
  }));
  // The view ends at y 100 above and y 500 below, so these two points lie just outside it.
  EXPECT_FALSE(isRed(WindowSystem::pixel(picture, 200, 60)));
  EXPECT_FALSE(isRed(WindowSystem::pixel(picture, 200, 520)));
  keep(picture, sandbox, "page.png");
  g_object_unref(picture);
  picture = nullptr;

  // Clicks and typing reach the page.
  system->click(200, 300);
  ASSERT_TRUE(sandbox.runUntil([&] { return web->stringByEvaluatingJavaScriptFromString("window.clicks") == "1"; }));
  // The page sees its own coordinates: 300 on the screen less the view's top of 100 gives 200.
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.lastClick"), "200,200");
  // Lands at (60, 25) in the page, inside the input, and is the second click the page counts.
  system->click(60, 125);
  ASSERT_TRUE(sandbox.runUntil([&] {
    return web->stringByEvaluatingJavaScriptFromString("document.activeElement.id") == "field";
  }));
  system->type("ok");
  ASSERT_TRUE(sandbox.runUntil([&] { return web->stringByEvaluatingJavaScriptFromString("field.value") == "ok"; }));

  // The web view's own recognisers see the pointer on the page too (a held picture).
  int longPresses = 0;
  web->addGestureRecognizer(UILongPressGestureRecognizer::create([&](UIGestureRecognizer& r) {
    if (r.state() == UIGestureRecognizerStateBegan) ++longPresses;
  }));
  // Held for 0.8 s without moving, this is a long press for the view's recogniser and still a
  // click for the page on release: after the background and the input it is the third.
  system->press(250, 400);
  sandbox.advance(0.8);
  system->release(250, 400);
  EXPECT_EQ(longPresses, 1);
  ASSERT_TRUE(sandbox.runUntil([&] { return web->stringByEvaluatingJavaScriptFromString("window.clicks") == "3"; }));

  // An alert over the page is drawn above it and takes the clicks in its area.
  auto delegate = std::make_shared<RecordingAlertDelegate>();
  UIAlertView::create("提示", "在网页之上", delegate, "确定")->show();
  settle();
  // The alert has a window of its own, the last in the list and so the one in front.
  auto alertWindow = UIApplication::sharedApplication().windows().back();
  auto ok = findButton(*alertWindow, "确定");
  ASSERT_TRUE(ok);
  const CGPoint okPoint = middle(*ok);
  // The picture from before the alert may still be on the screen, so this waits until the red in
  // the middle is covered.
  ASSERT_TRUE(sandbox.runUntil([&] {
    if (picture) g_object_unref(picture);
    picture = system->capture();
    return !isRed(WindowSystem::pixel(picture, 200, 300));
  }));
  keep(picture, sandbox, "alert-over-page.png");
  // Masking off the low four bits accepts every channel from 0xF0 up, which leaves room for
  // rounding in an almost white panel.
  EXPECT_EQ(WindowSystem::pixel(picture, okPoint.x, okPoint.y - 30) & 0xF0F0F0, 0xF0F0F0u);  // the white panel
  const unsigned dimmed = WindowSystem::pixel(picture, 300, 200);  // the backdrop darkens the page
  // Red must lie between 0x41 and 0xDF with little green: darker than the plain page, yet the page
  // still shows through. An opaque backdrop or a missing one would fail.
  EXPECT_LT(dimmed >> 16, 0xE0u);
  EXPECT_GT(dimmed >> 16, 0x40u);
  EXPECT_LT((dimmed >> 8) & 0xFF, 0x30u);
  g_object_unref(picture);
  picture = nullptr;

  system->click(okPoint.x, okPoint.y);
  EXPECT_EQ(delegate->clicked, std::vector<long>{0});
  // Gives a click that wrongly went through to the page the time to be counted before the count is
  // read.
  sandbox.runUntilIdle();
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.clicks"), "3");  // the ones before, not this one

  // Off the screen the page goes back to its own off-screen window.
  web->setHidden(true);
  settle();
  EXPECT_FALSE(gtk_widget_is_ancestor(engine, window->impl().overlay));
  web->setHidden(false);
  settle();
  EXPECT_TRUE(gtk_widget_is_ancestor(engine, window->impl().overlay));
  web->removeFromSuperview();
  settle();
  EXPECT_FALSE(gtk_widget_is_ancestor(engine, window->impl().overlay));
}

// A page's prompt: a drawn dialog with a field raised while the page has the keyboard.
class PromptDelegate : public UIAlertViewDelegate {
 public:
  void alertViewClickedButtonAtIndex(UIAlertView& alert, long index) override {
    // Joins button and text, such as "1:ok". It reads the first text field without a check, so it
    // suits only alerts whose style has one.
    answers.push_back(std::to_string(index) + ":" + alert.textFieldAtIndex(0)->text());
  }
  std::vector<std::string> answers;
};

// Follows the keyboard from the page to a prompt's field and back. The page's input holds "a" at
// first, must still hold it while the prompt is typed into, and ends with "ab".
TEST_F(DesktopWindowTest, ADrawnFieldTakesTheKeysFromThePageAndGivesThemBack) {
  WebTestServer server;
  auto web = showPage(server, kPage);
  ASSERT_TRUE(web);
  GtkWidget* engine = GTK_WIDGET(web->engineView());
  // The page on the screen first, so the click lands in it.
  ASSERT_TRUE(sandbox.runUntil([&] {
    // Each picture is freed in its own round, since only the answer is needed here.
    GdkPixbuf* picture = system->capture();
    const bool shown = isRed(WindowSystem::pixel(picture, 200, 300));
    g_object_unref(picture);
    return shown;
  }));
  system->click(60, 125);
  ASSERT_TRUE(sandbox.runUntil([&] {
    return web->stringByEvaluatingJavaScriptFromString("document.activeElement.id") == "field";
  }));
  system->type("a");
  ASSERT_TRUE(sandbox.runUntil([&] { return web->stringByEvaluatingJavaScriptFromString("field.value") == "a"; }));

  auto delegate = std::make_shared<PromptDelegate>();
  // The cancel title is empty and adds no button, so 取消 has index 0 and 提交 index 1, which gives
  // the answer "1:ok" below.
  auto prompt = UIAlertView::create("提示", "请输入", delegate, "", {"取消", "提交"});
  prompt->setAlertViewStyle(UIAlertViewStylePlainTextInput);
  prompt->show();
  settle();
  ASSERT_TRUE(prompt->textFieldAtIndex(0)->isFirstResponder());
  // The keys go to the drawn field without a click on it.
  EXPECT_TRUE(gtk_widget_has_focus(window->impl().screen));
  system->type("ok");
  EXPECT_EQ(prompt->textFieldAtIndex(0)->text(), "ok");
  // Lets a key that wrongly reached the page show its effect before the input is read.
  sandbox.runUntilIdle();
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("field.value"), "a");

  auto alertWindow = UIApplication::sharedApplication().windows().back();
  auto submit = findButton(*alertWindow, "提交");
  ASSERT_TRUE(submit);
  const CGPoint submitPoint = middle(*submit);
  system->click(submitPoint.x, submitPoint.y);
  EXPECT_EQ(delegate->answers, std::vector<std::string>{"1:ok"});
  settle();
  // The page has the keys again, where it had them.
  EXPECT_TRUE(gtk_widget_has_focus(engine));
  // Typed without another click: "ab" shows that the page kept both its focused input and the
  // caret behind the "a".
  system->type("b");
  ASSERT_TRUE(sandbox.runUntil([&] { return web->stringByEvaluatingJavaScriptFromString("field.value") == "ab"; }));
}

// The button covers y 110 to 150 on the screen, and a click at (110, 130) hits its centre. A press
// by mouse and one by Return both raise the same count, so a key that leaks through an alert shows
// up in it.
const char kButtonPage[] = R"(<!doctype html><html><head><style>
  html, body { margin: 0; height: 100%; background: #ff0000; }
  button { position: absolute; left: 10px; top: 10px; width: 200px; height: 40px; }
</style></head><body><button id="ask">提交</button>
<script>
  window.presses = 0;
  ask.addEventListener('click', function () { window.presses++; });
</script></body></html>)";

// A page's focused button asked for a native alert: while it shows, Return is the alert's and
// confirms it (the button is not pressed again), typing goes nowhere behind it; once it has gone the
// page has its keys again.
TEST_F(DesktopWindowTest, AnAlertOverAPageTakesTheKeysAndReturnConfirmsIt) {
  WebTestServer server;
  auto web = showPage(server, kButtonPage);
  ASSERT_TRUE(web);
  GtkWidget* engine = GTK_WIDGET(web->engineView());
  ASSERT_TRUE(sandbox.runUntil([&] {
    GdkPixbuf* picture = system->capture();
    const bool shown = isRed(WindowSystem::pixel(picture, 300, 300));
    g_object_unref(picture);
    return shown;
  }));
  system->click(110, 130);
  ASSERT_TRUE(sandbox.runUntil([&] { return web->stringByEvaluatingJavaScriptFromString("window.presses") == "1"; }));
  // Return acts on the focused element, so the test first makes sure that the button has the
  // focus; otherwise a count that stays at 1 would prove nothing.
  ASSERT_TRUE(sandbox.runUntil(
      [&] { return web->stringByEvaluatingJavaScriptFromString("document.activeElement.id") == "ask"; }));

  auto delegate = std::make_shared<RecordingAlertDelegate>();
  UIAlertView::create("", "已提交", delegate, "确定")->show();
  settle();
  EXPECT_TRUE(gtk_widget_has_focus(window->impl().screen));
  system->type("a");
  system->key(GDK_KEY_Return);
  EXPECT_EQ(delegate->clicked, std::vector<long>{0});
  settle();
  // A leaked key would reach the page late, so the loop runs until quiet before the count is read.
  sandbox.runUntilIdle();
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.presses"), "1") << "the page's button not pressed again";
  // The alert's window was the last in the list; with root last again, it has been taken down.
  EXPECT_TRUE(UIApplication::sharedApplication().windows().back() == root) << "the alert went";

  EXPECT_TRUE(gtk_widget_has_focus(engine));
  // The same key that confirmed the alert now presses the page's button, which shows that the page
  // got its keys back with its focus unchanged.
  system->key(GDK_KEY_Return);
  ASSERT_TRUE(sandbox.runUntil([&] { return web->stringByEvaluatingJavaScriptFromString("window.presses") == "2"; }));
}

// Return in a prompt confirms it with what its field holds, whether an alert view or an alert
// controller asks; a field typing behind an alert gets no key while the alert shows.
TEST_F(DesktopWindowTest, ReturnConfirmsAPromptAndAFieldBehindAnAlertGetsNoKey) {
  auto behind = UITextField::create(CGRectMake(20, 100, 300, 40));
  auto returns = std::make_shared<RefusingDelegate>();
  behind->setDelegate(returns);
  root->addSubview(behind);
  settle();
  // Focuses the field first: without a first responder behind the alert, the checks below would
  // pass for the wrong reason.
  system->click(170, 120);
  ASSERT_TRUE(behind->isFirstResponder());

  // A message over the typing field: the keys are the message's.
  auto told = std::make_shared<RecordingAlertDelegate>();
  UIAlertView::create("", "密码错误，请再次输入", told, "确定")->show();
  settle();
  // Three kinds of key, each of which would leave a trace behind the alert: a letter, a deletion
  // and a Return that the field's delegate would count.
  system->type("q");
  system->key(GDK_KEY_BackSpace);
  system->key(GDK_KEY_Return);
  EXPECT_EQ(told->clicked, std::vector<long>{0});
  EXPECT_EQ(behind->text(), "");
  EXPECT_EQ(returns->returns, 0);
  // The field lets go of the keys here, so that the prompts that follow start without a field
  // typing behind them.
  behind->resignFirstResponder();
  settle();

  // Return confirms the password check with what was typed; Escape cancels it.
  auto prompt = std::make_shared<PromptDelegate>();
  // The same prompt is answered twice. Return picks the confirming button at index 1 and Escape
  // the cancel button at index 0; what was typed can be read from the field in both cases.
  for (const guint key : {GDK_KEY_Return, GDK_KEY_Escape}) {
    auto view = UIAlertView::create("验证原密码", "如果忘记原密码，请使用验证码重新登录后设置新密码", prompt, "取消", {"确定"});
    view->setAlertViewStyle(UIAlertViewStyleSecureTextInput);
    view->show();
    settle();
    ASSERT_TRUE(view->textFieldAtIndex(0)->isFirstResponder());
    system->type("pw1");
    system->key(key);
    settle();
    EXPECT_FALSE(view->isVisible()) << key;
  }
  EXPECT_EQ(prompt->answers, (std::vector<std::string>{"1:pw1", "0:pw1"}));

  std::vector<std::string> handled;
  auto controller = UIAlertController::create("请输入登录密码", "", UIAlertControllerStyleAlert);
  controller->addTextFieldWithConfigurationHandler([](UITextField& field) { field.setSecureTextEntry(true); });
  controller->addAction(UIAlertAction::create("取消", UIAlertActionStyleCancel, [&](UIAlertAction&) { handled.push_back("取消"); }));
  // Reads the field while the handler runs, so the expected entry shows that the typed text is
  // still there when the action is performed.
  controller->addAction(UIAlertAction::create("确定", UIAlertActionStyleDefault, [&](UIAlertAction& action) {
    handled.push_back(action.title() + ":" + controller->textFields().front()->text());
  }));
  auto host = UIViewController::create();
  // The controller is presented from a view controller, which has to be in a window before it can
  // show anything.
  root->setRootViewController(host);
  settle();
  host->presentViewController(controller, false);
  settle();
  ASSERT_TRUE(controller->textFields().front()->isFirstResponder());
  system->type("pw2");
  system->key(GDK_KEY_Return);
  settle();
  // One entry means that the default action ran once and the cancel action did not run at all.
  EXPECT_EQ(handled, std::vector<std::string>{"确定:pw2"});
}

// The page is 3000 points high in a view of 400, so it can scroll. The green list at its top is
// 100 high with 1000 of content, so it can scroll by itself; while the page is at its top, the
// list lies at screen y 100 to 200.
const char kTallPage[] = R"(<!doctype html><html><head><style>
  html, body { margin: 0; background: #ff0000; }
  body { height: 3000px; }
  #list { position: absolute; left: 0; top: 0; width: 100%; height: 100px; overflow: auto; background: #00ff00; }
</style></head><body><div id="list"><div style="height: 1000px"></div></div>
<script>
  window.clicks = 0;
  document.addEventListener('click', function () { window.clicks++; });
</script></body></html>)";

// The pointer stands for a finger on a page as everywhere else: a drag scrolls the page with the
// finger and clicks nothing; a press released where it came down is still a click.
TEST_F(DesktopWindowTest, ADragOnAPageScrollsItAndATapStaysAClick) {
  WebTestServer server;
  auto web = showPage(server, kTallPage);
  ASSERT_TRUE(web);
  ASSERT_TRUE(sandbox.runUntil([&] {
    GdkPixbuf* picture = system->capture();
    const bool shown = isRed(WindowSystem::pixel(picture, 200, 300));
    g_object_unref(picture);
    return shown;
  }));
  // Scripts answer with text, so the number is read from it; text that is not a number reads as 0.
  const auto scrollY = [&] { return std::atof(web->stringByEvaluatingJavaScriptFromString("window.scrollY").c_str()); };
  // The finger goes from y 450 up to 250, so the page must follow by 200. The one point sideways
  // must not matter.
  system->press(200, 450);
  for (double y = 440; y >= 250; y -= 10) system->moveTo(201, y);
  system->release(201, 250);
  // Waits for the distance to be reached, then lets the loop go quiet, so that scrolling on beyond
  // the finger would be caught by the check that follows.
  ASSERT_TRUE(sandbox.runUntil([&] { return scrollY() >= 199; })) << scrollY();
  sandbox.runUntilIdle();
  EXPECT_NEAR(scrollY(), 200, 1) << "as far as the finger went";
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.clicks"), "0");

  // Back down part of the way, then a tap.
  system->press(200, 200);
  // 100 points down again, which takes the page from 200 back to 100. The click afterwards must
  // leave it there.
  for (double y = 210; y <= 300; y += 10) system->moveTo(200, y);
  system->release(200, 300);
  ASSERT_TRUE(sandbox.runUntil([&] { return scrollY() <= 101; })) << scrollY();
  system->click(200, 300);
  ASSERT_TRUE(sandbox.runUntil([&] { return web->stringByEvaluatingJavaScriptFromString("window.clicks") == "1"; }));
  EXPECT_NEAR(scrollY(), 100, 1);

  // A list of its own in the page scrolls itself, not the page.
  web->stringByEvaluatingJavaScriptFromString("window.scrollTo(0, 0)");
  const auto listTop = [&] { return std::atof(web->stringByEvaluatingJavaScriptFromString("list.scrollTop").c_str()); };
  // Starts inside the list and moves up by 60, well short of the 900 points the list can scroll.
  system->press(200, 190);
  for (double y = 180; y >= 130; y -= 10) system->moveTo(200, y);
  system->release(200, 130);
  ASSERT_TRUE(sandbox.runUntil([&] { return listTop() >= 59; })) << listTop();
  EXPECT_NEAR(listTop(), 60, 1);
  EXPECT_EQ(scrollY(), 0);
}

// Where a widget lies over the screen, in the phone's points.
CGRect placeOf(GtkWidget* widget, GtkWidget* overlay) {
  // Translates the widget's own corner into the overlay's coordinates. The size is the allocated
  // one, so the part of a page that a scroll view cuts off still counts.
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(widget, overlay, 0, 0, &x, &y);
  return CGRectMake(x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
}

// The page is a real widget, not something the views draw, so its place, clipping and opacity have
// to be carried over from its view. Each part changes the view and looks at the widget or at the
// captured picture.
TEST_F(DesktopWindowTest, TheLivePageFollowsItsViewsFrameScrollClipAndAlpha) {
  WebTestServer server;
  server.setPage("/page.html", kPage);
  auto scroll = UIScrollView::create(CGRectMake(0, 200, 375, 200));
  // Without clipping, the page would show beyond the scroll view, and the checks below and above
  // it would fail.
  scroll->setClipsToBounds(true);
  scroll->setContentSize(CGSizeMake(375, 800));
  root->addSubview(scroll);
  auto web = UIWebView::create(CGRectMake(0, 100, 375, 400));
  scroll->addSubview(web);
  ASSERT_TRUE(loadPage(*web, server.url("/page.html")));
  settle();
  GtkWidget* engine = GTK_WIDGET(web->engineView());
  GtkWidget* overlay = window->impl().overlay;

  // The page lies at the view's frame (the scroll view's top at 200 plus 100); only the part inside the
  // scroll view shows, up to its bottom at 400.
  EXPECT_EQ(placeOf(engine, overlay), CGRectMake(0, 300, 375, 400));
  GdkPixbuf* picture = nullptr;
  ASSERT_TRUE(sandbox.runUntil([&] {
    if (picture) g_object_unref(picture);
    picture = system->capture();
    return isRed(WindowSystem::pixel(picture, 100, 350));
  }));
  keep(picture, sandbox, "scrolled-page.png");
  // The page's own frame reaches down to y 700, so red is missing here because of the clipping at
  // 400 and not because the page has ended.
  EXPECT_FALSE(isRed(WindowSystem::pixel(picture, 100, 450)));
  g_object_unref(picture);
  picture = nullptr;
  // A click below the scroll view is the drawn views', not the page's.
  system->click(100, 450);
  system->click(100, 350);
  // A count of 1 shows that the click at y 450 did not reach the page: with both it would be 2.
  ASSERT_TRUE(sandbox.runUntil([&] { return web->stringByEvaluatingJavaScriptFromString("window.clicks") == "1"; }));
  // The page's top is at y 300, so the click at 350 is 50 points down in the page.
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.lastClick"), "100,50");

  scroll->setContentOffset(CGPointMake(0, 150));
  settle();
  // The scroll view's top at 200, plus 100 for the view, less the offset of 150, gives 150.
  EXPECT_EQ(placeOf(engine, overlay), CGRectMake(0, 150, 375, 400));
  ASSERT_TRUE(sandbox.runUntil([&] {
    if (picture) g_object_unref(picture);
    picture = system->capture();
    return isRed(WindowSystem::pixel(picture, 100, 250));
  }));
  // Inside the page's frame, which now starts at 150, but above the scroll view's top at 200.
  EXPECT_FALSE(isRed(WindowSystem::pixel(picture, 100, 180)));  // above the scroll view
  g_object_unref(picture);

  web->setAlpha(0.5);
  web->setFrame(CGRectMake(20, 150, 200, 400));
  settle();
  EXPECT_NEAR(gtk_widget_get_opacity(engine), 0.5, 0.01);
  // The new frame is placed with the offset still in force: 200 + 150 - 150 = 200.
  EXPECT_EQ(placeOf(engine, overlay), CGRectMake(20, 200, 200, 400));
}

// Writes every event it hears into one list. The test of the application's states adds the posted
// notifications to the same list, which makes the order between the two checkable.
class RecordingAppDelegate : public UIApplicationDelegate {
 public:
  void applicationWillResignActive(UIApplication&) override { log.push_back("delegate: will resign active"); }
  void applicationDidEnterBackground(UIApplication&) override { log.push_back("delegate: did enter background"); }
  void applicationWillEnterForeground(UIApplication&) override { log.push_back("delegate: will enter foreground"); }
  void applicationDidBecomeActive(UIApplication&) override { log.push_back("delegate: did become active"); }
  void applicationWillTerminate(UIApplication&) override { log.push_back("delegate: will terminate"); }
  bool applicationOpenURL(UIApplication&, const std::string& url, const std::string&, const Value&) override {
    log.push_back("delegate: open " + url);
    return true;
  }
  void applicationDidReceiveRemoteNotification(UIApplication&, const Value& payload) override {
    log.push_back("delegate: push " + payload.dump());
  }
  void applicationPerformActionForShortcutItem(UIApplication&, const UIApplicationShortcutItem& item,
                                               const std::function<void(bool)>& done) override {
    log.push_back("delegate: shortcut " + item.type);
    // The application waits for this answer, so it is called even though the test does not look at
    // it.
    done(true);
  }
  std::vector<std::string> log;
};

// Takes the window from active to inactive, background and active again, then closes it, and
// compares the whole sequence at the end.
TEST_F(DesktopWindowTest, FocusMinimisingAndClosingMoveTheApplicationThroughItsStates) {
  auto delegate = std::make_shared<RecordingAppDelegate>();
  UIApplication::sharedApplication().setDelegate(delegate);
  for (const char* name : {UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification,
                           UIApplicationWillEnterForegroundNotification, UIApplicationDidBecomeActiveNotification,
                           UIApplicationWillTerminateNotification}) {
    // The name is captured by value because the loop variable is gone when the callback runs; the
    // delegate is captured by reference and outlives the observers, which are removed at the end.
    NSNotificationCenter::defaultCenter().addObserver(
        this, name, [&, name](const NSNotification&) { delegate->log.push_back(std::string("posted: ") + name); });
  }

  system->focus(true);
  EXPECT_TRUE(delegate->log.empty());  // already active
  // Losing the focus makes the application inactive and no more than that; it takes minimising to
  // send it to the background.
  system->focus(false);
  EXPECT_EQ(UIApplication::sharedApplication().applicationState(), UIApplicationStateInactive);
  system->setIconified(true);
  EXPECT_EQ(UIApplication::sharedApplication().applicationState(), UIApplicationStateBackground);
  // Restoring the window and giving it the focus are two steps, and together they produce the
  // "will enter foreground" and "did become active" pairs.
  system->setIconified(false);
  system->focus(true);
  EXPECT_EQ(UIApplication::sharedApplication().applicationState(), UIApplicationStateActive);

  // Nothing here asks for the defaults to be saved, so the value survives only if closing the
  // window sees to it.
  NSUserDefaults::standardUserDefaults().setObject(Value("kept"), "HostCloseKey");
  window->close();
  // For each step the delegate hears first and the notification is posted after it. Closing an
  // active window leads straight to "will terminate", without another pass through inactive and
  // background.
  const std::vector<std::string> expected{
      "delegate: will resign active",
      "posted: UIApplicationWillResignActiveNotification",
      "delegate: did enter background",
      "posted: UIApplicationDidEnterBackgroundNotification",
      "delegate: will enter foreground",
      "posted: UIApplicationWillEnterForegroundNotification",
      "delegate: did become active",
      "posted: UIApplicationDidBecomeActiveNotification",
      "delegate: will terminate",
      "posted: UIApplicationWillTerminateNotification",
  };
  EXPECT_EQ(delegate->log, expected);
  sandbox.restartUserDefaults();
  // Read after the defaults were started afresh, so the value does not come from what was held in
  // memory.
  EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey("HostCloseKey"), "kept");
  NSNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(DesktopWindowTest, AddressesGoToTheDesktopsHandlerOrTheUserHearsThereIsNone) {
  // An empty path means that the temporary folder could not be made, and with it the handler the
  // rest of the test needs.
  ASSERT_FALSE(kDesktopData.empty());
  auto& application = UIApplication::sharedApplication();
  EXPECT_TRUE(application.canOpenURL("tel:10086"));
  EXPECT_TRUE(application.canOpenURL("telprompt:10086"));
  // "telprompt:" (call after asking) is a plain "tel:" address on the desktop.
  EXPECT_TRUE(application.openURL("telprompt:10086"));
  const std::string dialed = kDesktopData + "/dialed";
  // The handler is a process of its own, so opening the address returns before the file is there.
  ASSERT_TRUE(sandbox.runUntil([&] { return std::filesystem::exists(dialed); }));
  std::ifstream in(dialed);
  std::string address;
  std::getline(in, address);
  EXPECT_EQ(address, "tel:10086");

  EXPECT_FALSE(application.canOpenURL("sms:10086"));
  // Without a handler the call must report the failure and also tell the user, which is what the
  // search below looks for.
  EXPECT_FALSE(application.openURL("sms:10086"));
  settle();
  auto alertWindow = application.windows().back();
  std::shared_ptr<UIAlertView> told;
  // Held in a std::function because the lambda calls itself to go down the tree of views; a plain
  // lambda could not name itself.
  std::function<void(UIView&)> find = [&](UIView& view) {
    if (dynamic_cast<UIAlertView*>(&view)) told = std::static_pointer_cast<UIAlertView>(view.shared());
    for (auto& sub : view.subviews()) find(*sub);
  };
  find(*alertWindow);
  ASSERT_TRUE(told) << "never a silent tap";
  EXPECT_EQ(told->title(), DesktopWindow::Impl::kCannotOpenTitle);
  EXPECT_EQ(told->message(), "这台电脑上没有能打开“sms:10086”的应用") << "the address itself, not a bare \"sms:\"";
  auto ok = findButton(*alertWindow, "确定");
  ASSERT_TRUE(ok);
  system->click(middle(*ok).x, middle(*ok).y);
}

// What the user reads when nothing opens an address: a web address asks for a browser and shows the
// address whole, so it never reads as one built wrong ("https:"); a long one is cut where a character
// ends.
TEST(DesktopCannotOpen, TheMessageNamesTheAddress) {
  const std::string longPath(70, 'a');
  const struct {
    std::string url;
    std::string message;
  } cases[] = {
      {"https://im.qq.com/", "这台电脑上没有能打开网页的浏览器：https://im.qq.com/"},
      {"HTTP://example.com/下载", "这台电脑上没有能打开网页的浏览器：HTTP://example.com/下载"},
      {"mailto:a@b.cn", "这台电脑上没有能打开“mailto:a@b.cn”的应用"},
      {"https://x.cn/" + longPath, "这台电脑上没有能打开网页的浏览器：https://x.cn/" + std::string(47, 'a') + "…"},
      {"https://x.cn/" + std::string(46, 'a') + "页面页面", "这台电脑上没有能打开网页的浏览器：https://x.cn/" +
                                                              std::string(46, 'a') + "页…"},
  };
  for (const auto& c : cases) EXPECT_EQ(DesktopWindow::Impl::cannotOpenMessage(c.url), c.message) << c.url;
}

// The place of the window is noted before the shake, since the shake moves the real window and
// must end exactly where it began.
TEST_F(DesktopWindowTest, AVibrationShakesTheWindowSidewaysAndPutsItBack) {
  auto& impl = window->impl();
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(impl.toplevel), &x, &y);
  AudioServicesPlaySystemSound(kSystemSoundID_Vibrate);
  // The second request arrives while the first shake is running. Both are counted, but they must
  // not leave the window displaced.
  AudioServicesPlaySystemSound(kSystemSoundID_Vibrate);
  EXPECT_EQ(impl.vibrationsShown, 2u);
  EXPECT_NE(impl.vibrationTimer, 0u) << "one shake under way";
  // The timer's id goes back to 0 when the shake is over; before that the position may be off.
  ASSERT_TRUE(sandbox.runUntil([&] { return impl.vibrationTimer == 0; }));
  int afterX = 0;
  int afterY = 0;
  gtk_window_get_position(GTK_WINDOW(impl.toplevel), &afterX, &afterY);
  EXPECT_EQ(afterX, x);
  EXPECT_EQ(afterY, y);
}

// The location source is shared by the whole process, so the empty text near the end, which puts
// GeoClue back, also keeps the simulated place from reaching other tests.
TEST_F(DesktopWindowTest, TheMenuCanSimulateALocationAndGiveTheServiceBack) {
  EXPECT_FALSE(window->simulateLocation("north"));
  // Two numbers in the right form, but a latitude cannot go beyond 90.
  EXPECT_FALSE(window->simulateLocation("91, 10"));
  // Spaces around the numbers and the comma are accepted.
  EXPECT_TRUE(window->simulateLocation(" 31.23 , 121.47 "));
  auto source = std::dynamic_pointer_cast<CLSimulatedLocationSource>(CLLocationManager::source());
  ASSERT_TRUE(source);
  EXPECT_TRUE(CLLocationManager::locationServicesEnabled());
  std::vector<CLLocation> got;
  source->start(100, 0, [&](const std::vector<CLLocation>& locations, const std::optional<NSError>&) { got = locations; });
  sandbox.runUntilIdle();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_DOUBLE_EQ(got[0].coordinate.latitude, 31.23);
  EXPECT_TRUE(window->simulateLocation(""));
  EXPECT_TRUE(std::dynamic_pointer_cast<GeoClueLocationSource>(CLLocationManager::source()));
}

// Counts shakes as the window hears them. The comparison adds 1 for a shake and 0 for another
// motion.
class ShakeWindow : public UIWindow {
 public:
  static std::shared_ptr<ShakeWindow> create() { return construct<ShakeWindow>(UIScreen::mainScreen().bounds()); }
  void motionEnded(UIEventSubtype motion, UIEvent*) override { shakes += motion == UIEventSubtypeMotionShake; }
  int shakes = 0;
};

// Plays the events of a phone by key and checks that each reaches the application in its own way:
// a motion event, a notification, a device property or a call to the delegate.
TEST_F(DesktopWindowTest, TheMenuKeysPlayTheDevicesEvents) {
  auto shakeWindow = ShakeWindow::create();
  // Made the key window so that the motion event is delivered to it.
  shakeWindow->makeKeyAndVisible();
  std::vector<std::string> posted;
  for (const char* name : {UIApplicationUserDidTakeScreenshotNotification, UIApplicationDidReceiveMemoryWarningNotification,
                           UIDeviceOrientationDidChangeNotification}) {
    NSNotificationCenter::defaultCenter().addObserver(this, name,
                                                      [&, name](const NSNotification&) { posted.push_back(name); });
  }
  struct Case {
    guint key;
    std::string posted;  // "" for the shake, which is a motion event
  };
  const Case cases[] = {
      {GDK_KEY_Z, ""},
      {GDK_KEY_S, UIApplicationUserDidTakeScreenshotNotification},
      {GDK_KEY_M, UIApplicationDidReceiveMemoryWarningNotification},
      {GDK_KEY_R, UIDeviceOrientationDidChangeNotification},
  };
  // The shake also moves the accelerometer, hard enough for the application's own rules (3.5 g).
  auto motion = CMMotionManager::create();
  // Atomic because the handler writes it on the queue while the test reads it on the main thread.
  // The queue is serial, so two handlers never compare and store at the same time.
  std::atomic<double> strongest{0};
  motion->startAccelerometerUpdatesToQueue(DispatchQueue::createSerial("motion"),
                                           [&](const CMAccelerometerData* data, const NSError*) {
                                             const CMAcceleration& a = data->acceleration;
                                             // The length of the vector, so the direction of the
                                             // shake does not matter. A device at rest measures
                                             // about 1 g.
                                             const double g = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
                                             if (g > strongest) strongest = g;
                                           });
  for (const Case& c : cases) {
    posted.clear();
    // The count is never reset, so each case is compared with its value just before the key.
    const int shakesBefore = shakeWindow->shakes;
    system->key(c.key, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    sandbox.runUntilIdle();
    if (c.posted.empty()) {
      EXPECT_EQ(shakeWindow->shakes, shakesBefore + 1);
      EXPECT_GT(strongest.load(), 3.5);
      // The shake must not post a notification of the kinds observed, and in the other branch the
      // list must hold exactly one name, so a key that set off two events would fail.
      EXPECT_TRUE(posted.empty());
    } else {
      EXPECT_EQ(posted, std::vector<std::string>{c.posted}) << gdk_keyval_name(c.key);
    }
  }
  // The last case of the table turned the device; the same key turns it back, so the test leaves
  // it upright.
  EXPECT_EQ(UIDevice::currentDevice().orientation(), UIDeviceOrientationLandscapeLeft);
  system->key(GDK_KEY_R, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  sandbox.runUntilIdle();
  EXPECT_EQ(UIDevice::currentDevice().orientation(), UIDeviceOrientationPortrait);

  // The proximity sensor's stand-in: the phone comes to the ear and goes again.
  int proximityChanges = 0;
  NSNotificationCenter::defaultCenter().addObserver(this, UIDeviceProximityStateDidChangeNotification,
                                                    [&](const NSNotification&) { ++proximityChanges; });
  // Switched on before the keys are sent, as on a phone, where the sensor reports nothing unless
  // it is monitored. The same key works as a toggle: near first, then far.
  UIDevice::currentDevice().setProximityMonitoringEnabled(true);
  for (bool near : {true, false}) {
    system->key(GDK_KEY_N, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    sandbox.runUntilIdle();
    EXPECT_EQ(UIDevice::currentDevice().proximityState(), near);
  }
  EXPECT_EQ(proximityChanges, 2);
  UIDevice::currentDevice().setProximityMonitoringEnabled(false);

  // The ones that ask for an address, a file or a type first.
  auto delegate = std::make_shared<RecordingAppDelegate>();
  UIApplication::sharedApplication().setDelegate(delegate);
  window->openURL("chengfan://cfn/h5/link?url=x");
  window->deliverPushPayload(Value{{"sn", "42"}});
  window->performShortcutItem("first");
  EXPECT_EQ(delegate->log, (std::vector<std::string>{"delegate: open chengfan://cfn/h5/link?url=x",
                                                      "delegate: push {\"sn\":\"42\"}", "delegate: shortcut first"}));

  // The badge is in the title (notifications: DesktopNotifications_test).
  UIApplication::sharedApplication().setApplicationIconBadgeNumber(3);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window->impl().toplevel)), "Chengfan test (3)");
  // The handler and the observers refer to locals of this test, so the updates are stopped and the
  // observers removed before it returns.
  shakeWindow->setHidden(true);
  motion->stopAccelerometerUpdates();
  NSNotificationCenter::defaultCenter().removeObserver(this);
}

// Guards against drawing without need. Time is moved on by ten seconds before and after the
// change, so a timer that asks for frames would raise the count.
TEST_F(DesktopWindowTest, AStillScreenDrawsNothingAndAChangeDrawsOneFrame) {
  auto label = UILabel::create(CGRectMake(20, 100, 300, 30));
  label->setText("静止");
  root->addSubview(label);
  settle();
  const unsigned long frames = window->framesDrawn();
  EXPECT_FALSE(window->frameRequested());

  sandbox.advance(10);
  settle();
  EXPECT_EQ(window->framesDrawn(), frames);

  label->setText("变化");
  label->setTextColor(UIColor::redColor());  // two changes, one frame
  // A frame is only asked for at this point and drawn when the loop runs, which is why both
  // changes fit into one.
  EXPECT_TRUE(window->frameRequested());
  ASSERT_TRUE(sandbox.runUntil([&] { return window->framesDrawn() > frames; }));
  settle();
  sandbox.advance(10);
  settle();
  EXPECT_EQ(window->framesDrawn(), frames + 1);
}

// The start-up report's hook: told once, at the first paint of a picture drawn after it was asked,
// never for the picture already on screen.
TEST_F(DesktopWindowTest, APaintWatchIsToldOnceWhenAPictureDrawnAfterItIsPainted) {
  auto label = UILabel::create(CGRectMake(20, 100, 300, 30));
  label->setText("静止");
  root->addSubview(label);
  settle();
  // Paints and frames are counted apart: a frame draws a new picture, while a paint may put the
  // same picture on the screen once more.
  const unsigned long paintsBefore = window->impl().paints;
  int told = 0;
  unsigned long framesWhenTold = 0;
  window->afterNextFramePainted([&] {
    ++told;
    framesWhenTold = window->framesDrawn();
  });
  // The number before the change; the watch must be told at exactly one more than this.
  const unsigned long frames = window->framesDrawn();
  gtk_widget_queue_draw(window->impl().screen);  // the same picture painted again
  // Waits until the repaint has really happened; otherwise a count of 0 would only show that
  // nothing was painted yet.
  ASSERT_TRUE(sandbox.runUntil([&] { return window->impl().paints > paintsBefore; }));
  EXPECT_EQ(told, 0);

  label->setText("变化");
  ASSERT_TRUE(sandbox.runUntil([&] { return told > 0; }));
  EXPECT_EQ(framesWhenTold, frames + 1);
  // A further frame after the watch was told: the count must stay at 1.
  label->setText("再变");
  settle();
  ASSERT_TRUE(sandbox.runUntil([&] { return window->framesDrawn() > frames + 1; }));
  settle();
  EXPECT_EQ(told, 1);
}

// The photo pickers' desktop choice: a real file chooser of the window, whose chosen files come back.
TEST_F(DesktopWindowTest, ThePickersGetTheDesktopFileChooser) {
  auto chooser = PHPhotoLibrary::desktopFileChooser();
  ASSERT_TRUE(chooser);
  const std::string file = sandbox.home() + "/pick.png";
  ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(
      file, UIImagePNGRepresentation(UIImage::imageWithColor(UIColor::redColor(), {4, 4}))));
  // Optional so that a callback that has not come yet differs from one that came with no files.
  std::optional<std::vector<std::string>> chosen;
  chooser([&](std::vector<std::string> paths) { chosen = std::move(paths); });
  GtkWidget* dialog = nullptr;
  // Lets GTK handle its pending events first, since the dialog appears only through them, then
  // looks for a visible file chooser among all top-level windows. The list belongs to the caller
  // and is freed; the windows in it do not.
  auto findDialog = [&] {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next) {
      if (GTK_IS_FILE_CHOOSER(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) dialog = GTK_WIDGET(it->data);
    }
    g_list_free(windows);
    return dialog != nullptr;
  };
  ASSERT_TRUE(sandbox.runUntil(findDialog));
  EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(dialog))), "选择图片");
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog)));
  // Answers as the Cancel button would, so no file has to be picked by hand. The callback must
  // still be called, or the picker would wait forever.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(sandbox.runUntil([&] {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    return chosen.has_value();
  }));
  EXPECT_TRUE(chosen->empty()) << "a cancelled choice gives no files";
}
}  // namespace
