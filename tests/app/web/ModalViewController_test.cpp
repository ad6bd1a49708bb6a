// The card of a page's "modal" action: its frames on the phone sizes, paging and the button taps.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

#include "app/core/UIViewController_MJPopupViewController.h"
#include "app/web/ModalVcDelegate.h"
#include "app/web/ModalViewController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/LayoutCheck.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Stands in for the container as the card's delegate and keeps the tags in tap order, so a test
// can check which buttons answered, how often and in what sequence.
class TapRecorder final : public ModalVcDelegate {
 public:
  void btn_touchUpInside(UIButton& sender) override { tags.push_back(sender.tag()); }
  std::vector<long> tags;
};

// The image address is on the local machine, so the cards are laid out without any outside
// network.
Value entry(const std::string& title, const std::string& content) {
  return {{"title", title}, {"content", content}, {"image", "http://127.0.0.1:9/none.png"}};
}

// Every test builds its card through show() and reads the answers from the recorder. The host is
// kept as a member so that a test can still look for the popup in its view later.
class ModalViewControllerTest : public AppSandboxTest {
 protected:
  // The screen model is shared by all tests. Restoring the 375 by 667 phone keeps the 4-inch size
  // from leaking into tests that expect a card 325 wide.
  void TearDown() override { UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667); }

  // The card over a plain screen, shown as the container shows it.
  std::shared_ptr<ModalViewController> show(const Value& argument) {
    host = UIViewController::create();
    driver.showInWindow(host);
    auto modal = ModalViewController::create();
    // The delegate and the content are set before presenting, so the card has its labels and
    // entries when it is laid out.
    modal->setDelegate_modalVC(recorder);
    modal->setDic(argument);
    UIViewController_MJPopupViewController::presentPopupViewController(*host, modal);
    driver.settle();
    return modal;
  }

  // Collects the card's direct button children in subview order and skips other views. The tests
  // rely on that order matching the labels: row[0] is the first label's button.
  std::vector<std::shared_ptr<UIButton>> buttons(const ModalViewController& modal) {
    std::vector<std::shared_ptr<UIButton>> out;
    for (auto& view : modal.vBg()->subviews()) {
      if (auto button = std::dynamic_pointer_cast<UIButton>(view)) out.push_back(button);
    }
    return out;
  }

  UIDriver driver;
  std::shared_ptr<UIViewController> host;
  std::shared_ptr<TapRecorder> recorder = std::make_shared<TapRecorder>();
};

TEST_F(ModalViewControllerTest, ThreePagesOnA4InchPhone) {
  // The model has to change before show(), because the card's frames follow the screen size at the
  // time it is built.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone320x568);
  auto modal = show({{"buttonLabels", {"取消", "确定"}},
                     {"entity", {entry("第一页", "内容一"), entry("第二页", "内容二"), entry("第三页", "内容三")}}});
  // The width is the screen's 320 less 50, so 270, with 25 left on each side.
  EXPECT_EQ(modal->vBg()->frame(), CGRectMake(25, 80, 270, 418));
  EXPECT_EQ(modal->scrlview()->frame(), CGRectMake(0, 0, 270, 370));
  // Three pages of 270 make 810. The height equals the scroll view's, so the card scrolls only
  // sideways.
  EXPECT_EQ(modal->scrlview()->contentSize(), CGSizeMake(810, 370));
  EXPECT_TRUE(modal->scrlview()->isPagingEnabled());
  // The dots are centred: (270 - 50) / 2 = 110.
  EXPECT_EQ(modal->myPageControl()->frame(), CGRectMake(110, 340, 50, 37));
  EXPECT_FALSE(modal->myPageControl()->isHidden());
  EXPECT_EQ(modal->myPageControl()->numberOfPages(), 3);
  const auto row = buttons(*modal);
  ASSERT_EQ(row.size(), 2u);
  // Two buttons share the width, 270 / 2 = 135 each, the first starting at x 1 and the second at 1
  // + 135 = 136.
  EXPECT_EQ(row[0]->frame(), CGRectMake(1, 371, 135, 48));
  EXPECT_EQ(row[1]->frame(), CGRectMake(136, 371, 135, 48));
  EXPECT_EQ(row[0]->titleForState(UIControlStateNormal), "取消");
  EXPECT_EQ(row[1]->tag(), 1);

  // The second page: its picture fills the top, the title sits 14 below it.
  auto page = modal->scrlview()->subviews().at(1);
  // Page i starts at i * 270, so index 1 is at x 270.
  EXPECT_EQ(page->frame(), CGRectMake(270, 0, 270, 370));
  EXPECT_EQ(page->subviews().at(0)->frame(), CGRectMake(0, 0, 270, 190));
  auto title = std::dynamic_pointer_cast<UILabel>(page->subviews().at(1));
  ASSERT_TRUE(title);
  // The picture ends at 190, and 190 + 14 = 204.
  EXPECT_EQ(title->frame(), CGRectMake(0, 204, 270, 20));
  EXPECT_EQ(title->text(), "第二页");

  expectCleanLayout();
  EXPECT_TRUE(driver.saveScreenPNG("web/modal-three-pages-320.png"));

  // A tap on each button tells the container its tag.
  ASSERT_TRUE(driver.tap(row[1]));
  ASSERT_TRUE(driver.tap(row[0]));
  // The second button was tapped first, so the expected order is 1, 0. A recorder filled by
  // position instead of by tap would give 0, 1.
  EXPECT_EQ(recorder->tags, (std::vector<long>{1, 0}));
}

// On the default phone a page is 375 - 50 = 325 wide. A share of 0.4 is an offset of 130, below
// the half at 162.5, so page 0 stays current; 0.6 is 195 and gives page 1. The last case scrolls
// back to 0 to show that the dot also returns. Exactly half is left untested.
TEST_F(ModalViewControllerTest, TheCurrentDotIsThePageMoreThanHalfShown) {
  auto modal = show({{"buttonLabels", {"好"}}, {"entity", {entry("一", "a"), entry("二", "b")}}});
  const CGFloat w = modal->scrlview()->frame().size.width;
  const std::vector<std::pair<double, long>> cases = {{0.4, 0}, {0.6, 1}, {1.0, 1}, {0.0, 0}};
  for (const auto& [share, page] : cases) {
    // The dot is read right after the offset is set, without settling, so the card must update it
    // during the scroll callback itself.
    modal->scrlview()->setContentOffset(CGPointMake(w * share, 0));
    EXPECT_EQ(modal->myPageControl()->currentPage(), page) << share;
  }
}

TEST_F(ModalViewControllerTest, OneEntryWithOneButtonHasNoDotsAndAWideButton) {
  const std::string longText(600, 'x');
  auto modal = show({{"buttonLabels", {"知道了"}}, {"entity", {entry("唯一", longText)}}});
  const CGFloat width = UIScreen::mainScreen().bounds().size.width - 50;
  EXPECT_TRUE(modal->myPageControl()->isHidden());
  // One page is exactly as wide as the scroll view, so there is nothing to scroll to, in keeping
  // with the hidden dots.
  EXPECT_EQ(modal->scrlview()->contentSize().width, width);
  const auto row = buttons(*modal);
  ASSERT_EQ(row.size(), 1u);
  // A lone button starts at x 0 and takes the full 325, unlike a pair, which starts at x 1.
  EXPECT_EQ(row[0]->frame(), CGRectMake(0, 371, width, 48));
  // The text is cut at the text area's height.
  auto body = std::dynamic_pointer_cast<UILabel>(modal->scrlview()->subviews().at(0)->subviews().at(2));
  ASSERT_TRUE(body);
  // With a width of 325 the label is 285 wide and 180 - 86 = 94 high, so it ends at 236 + 94 =
  // 330. The 600 characters don't fit in that.
  EXPECT_EQ(body->frame(), CGRectMake(20, 236, width - 40, 180 - 86));
  // Only the body label may be cut; truncated text in any other label still fails the layout
  // check.
  const LayoutCheckOptions cut{.mayTruncate = {body.get()}};
  expectCleanLayout(cut);
  EXPECT_TRUE(driver.saveScreenPNG("web/modal-one-page-375.png", cut));
  ASSERT_TRUE(driver.tap(row[0]));
  EXPECT_EQ(recorder->tags, std::vector<long>{0});
}

// The page waits for a button: a tap beside the card must not close it unanswered.
TEST_F(ModalViewControllerTest, ATapBesideTheCardLeavesItOpen) {
  auto modal = show({{"buttonLabels", {"好"}}, {"entity", {entry("一", "a")}}});
  const long popupTag = UIViewController_MJPopupViewController::kPopupViewTag;
  // Makes sure the popup was there to begin with, so a card that never opened isn't mistaken for
  // one closed by the taps.
  ASSERT_TRUE(host->view()->viewWithTag(popupTag));
  // One tap goes near the top left corner and the next near the bottom of the 667-high screen, so
  // both sides of the card are tried.
  driver.tapAt(CGPointMake(10, 20));
  driver.tapAt(CGPointMake(200, 640));
  driver.settle();
  EXPECT_TRUE(host->view()->viewWithTag(popupTag));
  // The taps must not reach the delegate either, or the page would get an answer nobody chose.
  EXPECT_TRUE(recorder->tags.empty());
}

}  // namespace
