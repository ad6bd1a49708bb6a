/*
 * Checks the ready-made components: progress HUD, toast, refresh header and footer, empty-data
 * view, popover menu, badge and link label. The fixture gives them one 375 by 667 view in a test
 * window and a clock that moves only when a test advances it, so timeouts can be checked to the
 * hundredth of a second. Touches enter through the window, so hit testing and the responder chain
 * take part. Work put off to a later turn shows only after the run loop has run, so many checks
 * follow an advance or runUntilIdle. Toasts queue up per view, and teardown clears those of the
 * shared one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/BadgeView.h"
#include "platform/uikit/EmptyDataView.h"
#include "platform/uikit/LinkLabel.h"
#include "platform/uikit/PopoverMenu.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/RefreshFooter.h"
#include "platform/uikit/RefreshHeader.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIMessagePlacement.h"
#include "platform/uikit/UIScreen.h"
#include "tests/platform/uikit/TableViewFixture.h"
#include "tests/platform/uikit/TestWindow.h"
#include "tests/support/foundation/ManualTime.h"
#include "tests/support/ui/TouchDriver.h"

class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override { window->addSubview(screen); }
  // Toasts are taken down and leftover work is run while the window and view still exist, so none
  // of it reaches into the next test.
  void TearDown() override {
    ToastView::hideAllToasts(*screen);
    RunLoop::runUntilIdle();
  }
  ManualTime time;
  std::shared_ptr<TestWindow> window = TestWindow::create(CGRectMake(0, 0, 375, 667));
  std::shared_ptr<UIView> screen = UIView::create(CGRectMake(0, 0, 375, 667));
};

TEST_F(ComponentsTest, HudHiddenAfterTwoSecondsIsGoneOnceTheClockPassesThem) {
  auto hud = ProgressHUD::showHUDAddedTo(screen, true);
  hud->setLabelText("请稍候...");
  hud->hide(true, 2.0);
  RunLoop::advance(1.99);
  EXPECT_EQ(ProgressHUD::HUDForView(*screen), hud);
  // At 1.99 seconds no fade has begun; the HUD is still fully opaque.
  EXPECT_EQ(hud->alpha(), 1);
  // Reaches exactly 2 seconds. The hide is animated, yet the HUD has left its view by the time
  // this advance returns.
  RunLoop::advance(0.01);
  EXPECT_EQ(hud->superview(), nullptr);
  EXPECT_EQ(ProgressHUD::HUDForView(*screen), nullptr);
}

TEST_F(ComponentsTest, HideForViewTakesTheTopmostAndShowingTwiceLeavesOne) {
  // As the sign-in screens do: hide the topmost, then add a new one.
  auto showSignIn = [&] {
    // The first call finds nothing to hide. The second starts an animated hide of the first HUD
    // and goes on to add the new one, so the loop must run before the old one is checked as gone.
    ProgressHUD::hideHUDForView(*screen, true);
    auto hud = ProgressHUD::create(screen);
    hud->setLabelText("正在登录...");
    screen->addSubview(hud);
    hud->show(true);
    return hud;
  };
  auto first = showSignIn();
  auto second = showSignIn();
  RunLoop::runUntilIdle();
  EXPECT_FALSE(first->isShowing());
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_TRUE(second->isShowing());
  EXPECT_EQ(ProgressHUD::HUDForView(*screen), second);
  // The result tells whether there was a HUD to hide.
  EXPECT_TRUE(ProgressHUD::hideHUDForView(*screen, false));
  EXPECT_FALSE(ProgressHUD::hideHUDForView(*screen, false));  // none left
}

TEST_F(ComponentsTest, HudModesLayOutTheirContent) {
  auto hud = ProgressHUD::showHUDAddedTo(screen, false);
  hud->setMode(ProgressHUDModeCustomView);
  auto picture = UIImageView::createWithImage(UIImage::imageWithColor(UIColor::greenColor(), {37, 37}));
  hud->setCustomView(picture);
  hud->setLabelText("已发送");
  // Brings the box up to date with the mode, view and text just set, before its frame is read.
  hud->layoutIfNeeded();
  EXPECT_EQ(picture->superview(), hud);
  // The content starts 20 below the top of the box, with the margin left at its default; the hint
  // below sets a margin of its own.
  EXPECT_EQ(picture->frame().origin.y, hud->boxFrame().origin.y + 20);
  EXPECT_NEAR(CGRectGetMidX(hud->boxFrame()), 375.0 / 2, 0.5);

  // A hint: text only, a margin of 10, 180 points below the middle, letting touches through.
  auto hint = ProgressHUD::showHUDAddedTo(screen, true);
  hint->setMode(ProgressHUDModeText);
  hint->setLabelText("图片加载失败");
  hint->setMargin(10);
  hint->setYOffset(180);
  hint->setUserInteractionEnabled(false);
  hint->layoutIfNeeded();
  // 333.5 + 180 = 513.5, with half a point allowed for rounding.
  EXPECT_NEAR(CGRectGetMidY(hint->boxFrame()), 667.0 / 2 + 180, 0.5);
  int taps = 0;
  auto button = UIButton::create(CGRectMake(0, 0, 100, 100));
  button->addAction([&](UIControl&) { ++taps; }, UIControlEventTouchUpInside);
  // Index 0 puts the button beneath both HUDs, so a tap reaches it only if they let it through.
  screen->insertSubview(button, 0);
  TouchDriver::tapAt(*window, {50, 50});
  EXPECT_EQ(taps, 0);  // the progress HUD above covers the view
  // Only the first HUD goes. The hint stays above the button, and the second tap shows that it
  // lets touches pass.
  hud->hide(false);
  RunLoop::advance(1);
  TouchDriver::tapAt(*window, {50, 50});
  EXPECT_EQ(taps, 1);  // the hint does not
}

TEST_F(ComponentsTest, TwoToastsOnOneViewShowOneAfterTheOther) {
  // Shown at once at the foot of the view. The toast made next for the same view waits without a
  // superview until this one has gone.
  auto first = ToastView::makeToast(screen, "第一条", 3.0);
  auto second = ToastView::makeToast(screen, "第二条", 1.0, ToastPositionCenter);
  auto elsewhere = UIView::create(CGRectMake(0, 0, 200, 200));
  window->addSubview(elsewhere);
  auto independent = ToastView::makeToast(elsewhere, "另一个视图");

  EXPECT_EQ(ToastView::activeToast(*screen), first);
  // The count covers waiting toasts only, not the one on show.
  EXPECT_EQ(ToastView::queuedToastCount(*screen), 1u);
  EXPECT_EQ(second->superview(), nullptr);
  EXPECT_EQ(ToastView::activeToast(*elsewhere), independent);  // queues are per view
  // At the bottom of the view.
  EXPECT_NEAR(CGRectGetMaxY(first->frame()), 667 - 10, 0.01);

  RunLoop::advance(2.9);
  EXPECT_EQ(second->superview(), nullptr);
  // At 3 seconds the first toast leaves and the second takes its place within the same advance.
  RunLoop::advance(0.1);
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_EQ(ToastView::activeToast(*screen), second);
  EXPECT_NEAR(CGRectGetMidY(second->frame()), 667.0 / 2, 0.01);
  // The second toast's one second runs from when it appeared, not from when it was made; otherwise
  // it would have run out while waiting.
  RunLoop::advance(1.0);
  EXPECT_EQ(ToastView::activeToast(*screen), nullptr);
}

// On the phone with the home indicator a bottom toast rises above its band, whichever view holds
// it; a view that ends above the band keeps its toast at its own foot.
TEST_F(ComponentsTest, ABottomToastKeepsAboveTheHomeBand) {
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x812);
  auto tall = TestWindow::create(CGRectMake(0, 0, 375, 812));
  auto whole = UIView::create(CGRectMake(0, 0, 375, 812));
  auto upper = UIView::create(CGRectMake(0, 0, 375, 700));
  tall->addSubview(whole);
  tall->addSubview(upper);
  auto low = ToastView::makeToast(whole, "到底了");
  auto high = ToastView::makeToast(upper, "上面");
  // The main screen is shared, so the usual model is restored as soon as both toasts are placed.
  // The frames checked below come from the time of the taller model.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
  // The band starts at 812 - 34 = 778 and the toast ends 10 above it, at 768.
  EXPECT_NEAR(CGRectGetMaxY(low->frame()), 812 - 34 - 10, 0.01);
  // This view ends at 700, above the band, so only the 10-point gap applies: 690.
  EXPECT_NEAR(CGRectGetMaxY(high->frame()), 700 - 10, 0.01);
  // Teardown clears only the fixture's own view, so these two are cleared here.
  ToastView::hideAllToasts(*whole);
  ToastView::hideAllToasts(*upper);
}

TEST_F(ComponentsTest, TappingAToastDismissesItAndTheNextFollows) {
  auto first = ToastView::makeToast(screen, "点我关闭");
  auto second = ToastView::makeToast(screen, "下一条");
  ASSERT_TRUE(TouchDriver::tap(*first));
  EXPECT_EQ(first->superview(), nullptr);
  // The next toast follows at once; the clock was not advanced.
  EXPECT_EQ(ToastView::activeToast(*screen), second);
}

// A screen shows a message and leaves in the same call: the message stays where it was on the window,
// with the toasts waiting behind it; the waiting indicator goes with its view.
TEST_F(ComponentsTest, MessagesOfAViewLeavingTheWindowStayOnTheWindow) {
  // The page starts at y = 64, so its coordinates differ from the window's. A toast moved over
  // without converting its frame would land 64 points too high.
  auto page = UIView::create(CGRectMake(0, 64, 375, 603));
  screen->addSubview(page);
  auto toast = ToastView::makeToast(page, "反馈成功");
  auto waiting = ToastView::makeToast(page, "第二条", 1.0);
  auto tip = ProgressHUD::showHUDAddedTo(page, true);
  tip->setLabelText("发送失败");
  // The timed hide and the text set this HUD apart from the spinner below, which has neither and
  // stays with its page.
  tip->hide(true, 2.0);
  auto spinner = ProgressHUD::showHUDAddedTo(page, true);
  // Both frames are taken in window coordinates before the page leaves, as the window is where the
  // two messages must stand afterwards.
  const CGRect toastOnScreen = page->convertRectToView(toast->frame(), window.get());
  const CGRect tipOnScreen = page->convertRectToView(tip->frame(), window.get());
  page->removeFromSuperview();
  // The move to the window happens on a later turn, not inside removeFromSuperview. That leaves
  // time for a page to come back, which a later step relies on.
  RunLoop::runUntilIdle();

  EXPECT_EQ(toast->superview(), window);
  EXPECT_EQ(toast->frame(), toastOnScreen);
  EXPECT_EQ(tip->superview(), window);
  EXPECT_EQ(tip->frame(), tipOnScreen);
  EXPECT_FALSE(tip->isUserInteractionEnabled()) << "the screen shown now takes the touches";
  EXPECT_EQ(spinner->superview(), page);
  EXPECT_EQ(ToastView::activeToast(*window), toast);
  EXPECT_EQ(ToastView::queuedToastCount(*window), 1u);
  // The timers go on across the move: the tip goes after its 2 seconds, and the toast one second
  // later, at 3.
  RunLoop::advance(2.0);
  EXPECT_EQ(tip->superview(), nullptr);
  RunLoop::advance(1.0);
  EXPECT_EQ(toast->superview(), nullptr);
  EXPECT_EQ(waiting->superview(), window);  // the queue went on on the window
  RunLoop::advance(1.0);
  EXPECT_EQ(ToastView::activeToast(*window), nullptr);

  // A view that comes back in the same turn keeps its toast; one the toast's own dismissal removed
  // does not come back.
  window->addSubview(page);
  auto stays = ToastView::makeToast(page, "留下");
  // Out and back in before the loop runs, so when the deferred check comes the page is in the
  // window and its toast stays put.
  page->removeFromSuperview();
  window->addSubview(page);
  RunLoop::runUntilIdle();
  EXPECT_EQ(stays->superview(), page);
  stays->dismiss();
  RunLoop::runUntilIdle();
  EXPECT_EQ(stays->superview(), nullptr);

  // The screen and its view go away at once (a popped screen, an overlay let go of): the toast stays.
  std::weak_ptr<ToastView> outliving = ToastView::makeToast(page, "无网络信号");
  page->removeFromSuperview();
  page.reset();
  RunLoop::runUntilIdle();
  // The page was reset and the test holds only a weak pointer, so the toast can be alive here only
  // because the window has taken it over.
  ASSERT_TRUE(outliving.lock());
  EXPECT_EQ(outliving.lock()->superview(), window);
  RunLoop::advance(3.0);
  // The toast is destroyed after its time and not just taken off the screen, so nothing goes on
  // holding it.
  EXPECT_FALSE(outliving.lock());
}

// A completion after its screen has gone: the message shows on the key window; with none, nobody sees
// it, and the handler hears of it.
TEST_F(ComponentsTest, AMessageForAViewInNoWindowShowsOnTheKeyWindow) {
  std::vector<std::string> unseen;
  // The handler captures a local by reference, so it must be taken off again before the test ends.
  UIMessagePlacement::setUnseenMessageHandler([&](const std::string& text) { unseen.push_back(text); });
  auto gone = UIView::create(CGRectMake(0, 0, 375, 667));
  auto lost = ToastView::makeToast(gone, "无人看见");
  // There is no key window yet: the toast stays on the view it was given, and its text goes to the
  // handler.
  EXPECT_EQ(lost->superview(), gone);
  EXPECT_EQ(unseen, std::vector<std::string>{"无人看见"});

  auto key = UIWindow::create(CGRectMake(0, 0, 375, 667));
  key->makeKeyAndVisible();
  auto toast = ToastView::makeToast(gone, "设置失败");
  EXPECT_EQ(toast->superview(), key);
  EXPECT_EQ(ToastView::activeToast(*key), toast);
  // The second message found a window to show on, so the handler was not called again.
  EXPECT_EQ(unseen.size(), 1u);
  UIMessagePlacement::setUnseenMessageHandler(nullptr);
  ToastView::hideAllToasts(*key);
  // Takes the window down again, so it does not stay up after this test.
  key->setHidden(true);
}

TEST_F(ComponentsTest, PullingTheHeaderFarEnoughRefreshesAndEndingGivesTheInsetBack) {
  auto table = UITableView::create(CGRectMake(0, 0, 375, 600));
  auto source = std::make_shared<ListSource>();
  source->rows = {ListSource::texts(0, 30)};
  table->setDataSource(source);
  table->setDelegate(source);
  screen->addSubview(table);
  int refreshes = 0;
  auto header = RefreshHeader::headerWithRefreshingBlock([&] { ++refreshes; });
  // Adding the header to the table is what attaches it. It sits at y = -54, just above the first
  // row, where only a pull brings it into view.
  table->addSubview(header);
  EXPECT_EQ(RefreshHeader::headerOf(*table), header);
  EXPECT_EQ(header->frame(), CGRectMake(0, -54, 375, 54));

  // A short pull springs back without refreshing.
  TouchDriver::Finger shortPull(*window, {100, 100});
  // 100 points less 10 of hysteresis, halved by the resistance, show 45: short of the header's 54,
  // so the state stays idle.
  shortPull.moveTo({100, 200}, 0.5, 10);
  EXPECT_EQ(header->state(), RefreshStateIdle);
  EXPECT_EQ(header->stateLabel()->text(), "下拉可以刷新");
  // The finger rests before it lifts, so the release adds no speed of its own to the pull.
  shortPull.hold(0.3);
  shortPull.up();
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(table->contentOffset().y, 0);

  TouchDriver::Finger pull(*window, {100, 100});
  pull.moveTo({100, 300}, 0.5, 10);  // 190 points past the hysteresis, half of it shown
  EXPECT_EQ(header->state(), RefreshStatePulling);
  EXPECT_EQ(header->stateLabel()->text(), "松开立即刷新");
  // Past 54 points the header is only armed: it says to let go, and refreshing starts with the
  // release.
  pull.hold(0.3);
  pull.up();
  EXPECT_EQ(header->state(), RefreshStateRefreshing);
  EXPECT_EQ(header->stateLabel()->text(), "正在刷新数据中...");
  // While refreshing, the table's top inset grows by the header's height, which keeps the header
  // in view.
  EXPECT_EQ(table->contentInset().top, 54);
  EXPECT_EQ(table->contentOffset().y, -54);
  EXPECT_EQ(refreshes, 1);  // on the next turn, which the driver let run

  header->endRefreshing();
  RunLoop::runUntilIdle();
  EXPECT_EQ(header->state(), RefreshStateIdle);
  EXPECT_EQ(table->contentInset().top, 0);
  EXPECT_EQ(table->contentOffset().y, 0);
  // rfind with position 0 tests for a prefix; the time of day that follows is left open.
  EXPECT_EQ(header->lastUpdatedTimeLabel()->text().rfind("最后更新：今天 ", 0), 0u);

  // Started by code, it shows itself.
  header->beginRefreshing();
  RunLoop::runUntilIdle();
  EXPECT_EQ(table->contentOffset().y, -54);
  // Starting in code runs the block as a pull does, so the count goes from 1 to 2.
  EXPECT_EQ(refreshes, 2);
  header->endRefreshing();
}

TEST_F(ComponentsTest, FooterLoadsMoreUntilThereIsNoMoreData) {
  auto table = UITableView::create(CGRectMake(0, 0, 375, 600));
  auto source = std::make_shared<ListSource>();
  source->rows = {ListSource::texts(0, 20)};  // 880 points of rows
  table->setDataSource(source);
  table->setDelegate(source);
  table->setTableFooterView(UIView::create());
  screen->addSubview(table);
  table->layoutIfNeeded();
  int loads = 0;
  auto footer = RefreshFooter::footerWithRefreshingBlock([&] { ++loads; });
  table->addSubview(footer);
  // The footer lies right after the last row: 20 rows of 44 make 880.
  EXPECT_EQ(footer->frame().origin.y, 880);

  // Drags 200 points up from the end of the rows, where the offset is 880 - 600 = 280. After 10 of
  // hysteresis, half of the rest is 95, past the footer's 54. The second of waiting first lets
  // earlier movement end.
  auto pullUp = [&] {
    RunLoop::advance(1);
    table->setContentOffset({0, 280});  // the end of the rows
    TouchDriver::Finger finger(*window, {100, 500});
    finger.moveTo({100, 300}, 0.5, 10);
    finger.hold(0.3);
    finger.up();
  };
  pullUp();
  EXPECT_EQ(footer->state(), RefreshStateRefreshing);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(table->contentInset().bottom, 54);
  EXPECT_EQ(table->contentOffset().y, 280 + 54);

  source->rows[0].push_back("more");
  table->reloadData();
  footer->endRefreshing();
  // A 21st row makes 21 * 44 = 924, and the footer has moved down with the content.
  EXPECT_EQ(footer->frame().origin.y, 924);
  EXPECT_EQ(table->contentInset().bottom, 0);

  pullUp();
  footer->endRefreshingWithNoMoreData();
  EXPECT_EQ(footer->stateLabel()->text(), "已经全部加载完毕");
  // This pull must load nothing: the count stays at the 2 loads of the first two pulls until
  // resetNoMoreData returns the footer to idle.
  pullUp();
  EXPECT_EQ(loads, 2);
  footer->resetNoMoreData();
  EXPECT_EQ(footer->state(), RefreshStateIdle);
}

TEST_F(ComponentsTest, EmptyDataViewShowsExactlyWhileTheListIsEmpty) {
  auto table = UITableView::create(CGRectMake(0, 0, 375, 600));
  auto source = std::make_shared<ListSource>();
  // One section without rows still counts as an empty list.
  source->rows = {{}};
  table->setDataSource(source);
  screen->addSubview(table);
  auto empty = EmptyDataView::create();
  empty->setTitle("暂无任何新消息～");
  empty->setButtonTitle("无结果");
  int taps = 0;
  empty->setButtonAction([&] { ++taps; });
  // The test adds the view nowhere itself; this call places it over the list and decides whether
  // it shows. It has to be repeated after the data changes, as below.
  empty->reloadForScrollView(*table);
  EXPECT_FALSE(empty->isHidden());
  EXPECT_TRUE(empty->descriptionLabel()->isHidden());  // parts without content are left out
  ASSERT_TRUE(TouchDriver::tap(*empty->button()));
  EXPECT_EQ(taps, 1);

  source->rows = {{"a"}};
  table->reloadData();
  empty->reloadForScrollView(*table);
  EXPECT_TRUE(empty->isHidden());
}

TEST_F(ComponentsTest, PopoverMenuRunsTheTappedEntryAfterClosing) {
  auto add = UIButton::create(CGRectMake(320, 20, 44, 44));
  screen->addSubview(add);
  std::vector<std::string> log;
  auto menu = PopoverMenu::showFromView(
      add, {{UIImage::imageWithColor(UIColor::blueColor(), {20, 20}), "扫一扫",
             [&] { log.push_back(PopoverMenu::visibleMenu(*window) ? "open" : "scan"); }},
            {nullptr, "常用功能", [&] { log.push_back("often"); }}});
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(menu->pointsDown());  // below the button, arrow up
  // The button reaches x = 364, close to the right edge, so the menu is held back to keep 8 points
  // free there.
  EXPECT_LE(CGRectGetMaxX(menu->menuFrame()), 375 - 8);
  // The item's frame is in window coordinates and can be tapped as it is.
  const CGRect second = menu->frameOfItem(1);
  TouchDriver::tapAt(*window, {CGRectGetMidX(second), CGRectGetMidY(second)});
  EXPECT_EQ(log, (std::vector<std::string>{"often"}));
  EXPECT_EQ(PopoverMenu::visibleMenu(*window), nullptr);

  menu = PopoverMenu::showFromView(add, {{nullptr, "扫一扫", [&] { log.push_back("scan"); }}});
  RunLoop::advance(1);
  TouchDriver::tapAt(*window, {20, 600});  // outside the entries
  EXPECT_EQ(PopoverMenu::visibleMenu(*window), nullptr);
  // The tap outside closed the menu without running an entry: the log still has only the one from
  // before.
  EXPECT_EQ(log.size(), 1u);

  // No room below: it opens above, pointing down.
  auto low = UIButton::create(CGRectMake(100, 640, 44, 27));
  screen->addSubview(low);
  // An entry may do without an image and without an action.
  menu = PopoverMenu::showFromView(low, {{nullptr, "A", nullptr}, {nullptr, "B", nullptr}});
  EXPECT_TRUE(menu->pointsDown());
  EXPECT_LT(CGRectGetMaxY(menu->menuFrame()), 640);
}

TEST_F(ComponentsTest, BadgeHidesWhenEmptyAndGrowsWithItsText) {
  auto badge = BadgeView::create();
  screen->addSubview(badge);
  badge->setCenter({100, 100});
  EXPECT_TRUE(badge->isHidden());
  badge->setBadgeValue("3");
  EXPECT_FALSE(badge->isHidden());
  const CGSize one = badge->bounds().size;
  // A single digit gives equal width and height; longer text widens the badge.
  EXPECT_EQ(one.width, one.height);
  badge->setBadgeValue("99+");
  EXPECT_GT(badge->bounds().size.width, one.width);
  // It grows about its centre, so the place set at the start holds whatever the text.
  EXPECT_EQ(badge->center(), CGPointMake(100, 100));
  badge->setBadgeValue("");
  EXPECT_TRUE(badge->isHidden());
}

TEST_F(ComponentsTest, LinkLabelReportsTappedLinksAndPassesOtherTouchesOn) {
  class Delegate : public LinkLabelDelegate {
   public:
    std::vector<std::string> urls;
    void didSelectLinkWithURL(LinkLabel&, const std::string& url) override { urls.push_back(url); }
  };
  // Counts the touches that reach it through the responder chain.
  class Behind : public UIView {
   public:
    int ended = 0;
    void touchesEnded(const UITouchSet&, UIEvent*) override { ++ended; }
  };
  auto behindView = std::make_shared<Behind>();
  behindView->setFrame(CGRectMake(0, 0, 375, 667));
  screen->addSubview(behindView);
  auto delegate = std::make_shared<Delegate>();
  auto label = LinkLabel::create(CGRectMake(10, 100, 355, 40));
  label->setText("请阅读《用户协议》后继续");
  // The range counts characters, not bytes: "请阅读" takes 0 to 2, and the six characters of "《用户协议》"
  // start at 3.
  label->addLinkToURL("https://example.com/agreement", NSMakeRange(3, 6));
  label->setDelegate(delegate);
  // The label lies inside the view that counts touches, so a touch it does not use climbs the
  // responder chain to that view.
  behindView->addSubview(label);

  // The link's middle: measure where the text lies.
  const CGSize before = NSStringDrawing::sizeWithAttributes("请阅读", {label->font()});
  const CGSize link = NSStringDrawing::sizeWithAttributes("《用户协议》", {label->font()});
  const CGFloat y = 100 + 20;
  // The label's left edge at 10, plus the text before the link, plus half the link's width.
  TouchDriver::tapAt(*window, {10 + before.width + link.width / 2, y});
  EXPECT_EQ(delegate->urls, (std::vector<std::string>{"https://example.com/agreement"}));
  RunLoop::advance(1);
  TouchDriver::tapAt(*window, {10 + 2, y});  // plain text
  EXPECT_EQ(delegate->urls.size(), 1u);
  // Exactly one touch got through, the one on plain text; the tap on the link was kept by the
  // label.
  EXPECT_EQ(behindView->ended, 1);
  ASSERT_EQ(label->links().size(), 1u);
  label->setText("新的文字");
  // A link's range belongs to the old text, so setting new text drops the links.
  EXPECT_TRUE(label->links().empty());
}

TEST_F(ComponentsTest, HeaderAndFooterRefreshingTogetherKeepEachOthersInsets) {
  auto table = UITableView::create(CGRectMake(0, 0, 375, 600));
  auto source = std::make_shared<ListSource>();
  source->rows = {ListSource::texts(0, 30)};
  table->setDataSource(source);
  table->setContentInset(UIEdgeInsetsMake(64, 0, 49, 0));  // under a bar, above a tab bar
  screen->addSubview(table);
  table->layoutIfNeeded();
  // Both components accept a null block.
  auto header = RefreshHeader::headerWithRefreshingBlock(nullptr);
  auto footer = RefreshFooter::footerWithRefreshingBlock(nullptr);
  table->addSubview(header);
  table->addSubview(footer);
  header->beginRefreshing();
  footer->beginRefreshing();
  // Each adds its 54 to its own edge: 64 + 54 = 118 at the top and 49 + 54 = 103 at the bottom.
  EXPECT_EQ(table->contentInset(), UIEdgeInsetsMake(64 + 54, 0, 49 + 54, 0));
  header->endRefreshing();
  // Ending takes back only the header's share. Putting back a whole inset saved earlier would also
  // wipe out the footer's 54, as the two overlap in time.
  EXPECT_EQ(table->contentInset(), UIEdgeInsetsMake(64, 0, 49 + 54, 0));
  footer->endRefreshing();
  EXPECT_EQ(table->contentInset(), UIEdgeInsetsMake(64, 0, 49, 0));
  // Lets work left over from both refreshes finish while the table is still there.
  RunLoop::runUntilIdle();
}
