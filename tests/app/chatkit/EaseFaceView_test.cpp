// The emotion panel's groups, pages and reports, and the more panel's items.
#include <gtest/gtest.h>

#include "app/chatkit/EaseChatBarMoreView.h"
#include "app/chatkit/EaseEmoji.h"
#include "app/chatkit/EaseFaceView.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UICollectionViewLayout.h"
#include "platform/uikit/UICollectionViewLayoutAttributes.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIViewController.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Writes each callback into one list as a prefixed string, so a single comparison covers the kind
// of report, its payload and the order. A big emotion must not be null here, because its id is
// read directly.
class FaceListener : public EMFaceDelegate {
 public:
  void selectedFacialView(const std::string& text, bool isDelete) override {
    reports.push_back((isDelete ? "delete:" : "emoji:") + text);
  }
  void sendFace() override { reports.push_back("send"); }
  void sendFaceWithEmotion(const std::shared_ptr<EaseEmotion>& emotion) override {
    reports.push_back("big:" + emotion->emotionId);
  }
  std::vector<std::string> reports;
};

// Makes emotions t0, t1 and so on with ids id0, id1, giving the same kind to each emotion and to
// the group. The default 3 rows by 7 columns make 21 cells a page, which is twenty pictures and a
// delete key.
std::shared_ptr<EaseEmotionManager> pictureGroup(unsigned kind, std::size_t count, long rows = 3, long cols = 7) {
  std::vector<std::shared_ptr<EaseEmotion>> emotions;
  for (std::size_t i = 0; i < count; ++i) {
    emotions.push_back(std::make_shared<EaseEmotion>("t" + std::to_string(i), "id" + std::to_string(i),
                                                     "TolvaneResource.bundle/emotion_smile", "", "", kind));
  }
  return std::make_shared<EaseEmotionManager>(kind, rows, cols, std::move(emotions));
}

// Column widths such as 375 / 7 have no exact binary form, so frames computed along different
// paths are compared with a small tolerance.
void expectNear(const CGRect& a, const CGRect& b) {
  EXPECT_NEAR(a.origin.x, b.origin.x, 1e-6);
  EXPECT_NEAR(a.origin.y, b.origin.y, 1e-6);
  EXPECT_NEAR(a.size.width, b.size.width, 1e-6);
  EXPECT_NEAR(a.size.height, b.size.height, 1e-6);
}

// Holds the driver, the panel and a recording listener for one test. A test calls show() first,
// because `panel` is null until then and the helpers below dereference it.
class FacePanelTest : public AppSandboxTest {
 protected:
  // The panel as the input bar makes it, on a screen of `width`.
  void show(const std::vector<std::shared_ptr<EaseEmotionManager>>& groups, CGFloat width = 375) {
    auto controller = UIViewController::create();
    driver.showInWindow(controller);
    panel = EaseFaceView::create(CGRectMake(0, 400, width, 180));
    // The delegate and the groups are set before the panel joins the view, and settle() runs last,
    // so tests read frames only after all of that.
    panel->setDelegate(listener);
    panel->setEmotionManagers(groups);
    controller->view()->addSubview(panel);
    driver.settle();
  }

  UICollectionView& grid() { return *panel->facialView()->collectionView(); }
  // Asks the layout rather than a cell on screen, so it also answers for items on a page not
  // scrolled to, such as item 36. The index must exist, since the result is dereferenced
  // unchecked.
  CGRect cellFrame(long section, long item) {
    return grid().collectionViewLayout()->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem(item, section))
        ->frame();
  }

  UIDriver driver;
  std::shared_ptr<EaseFaceView> panel;
  std::shared_ptr<FaceListener> listener = std::make_shared<FaceListener>();
};

TEST_F(FacePanelTest, TheDefaultGroupFillsTwoPagesEachClosedByADeleteKey) {
  auto group = EaseEmotionManager::defaultEmojiGroup();
  show({group});
  ASSERT_EQ(panel->emotionManagers().size(), 1u);
  const auto& cells = panel->emotionManagers()[0]->emotions;
  // 35 emoji and two delete keys. Page 1 holds emoji 0 to 19 and a key at cell 20; page 2 holds
  // the other fifteen at cells 21 to 35 and a key at 36. A null entry stands for a key, so one key
  // precedes cell 35 and it holds emoji 34.
  ASSERT_EQ(cells.size(), 37u);
  EXPECT_EQ(cells[20], nullptr);
  EXPECT_EQ(cells[36], nullptr);
  EXPECT_EQ(cells[35]->emotionId, EaseEmoji::allEmoji()[34]);
  // One group: no tabs, but the white tab bar and the send button.
  EXPECT_TRUE(panel->tabBar()->subviews().empty());
  // The panel is 180 high, so a bar of 30 starts at 150. The send button takes the last 75 of the
  // 375 points, which leaves 300 for the tabs.
  EXPECT_EQ(panel->tabBar()->frame(), CGRectMake(0, 150, 300, 30));
  EXPECT_EQ(panel->sendButton()->frame(), CGRectMake(300, 150, 75, 30));
  EXPECT_EQ(panel->sendButton()->currentTitle(), "发送");

  // Columns fill top to bottom: the page's delete key is at its bottom right; page 2's right after
  // emoji 35, at the top of its sixth column, with the seventh left empty.
  const CGFloat cell = 375.0 / 7;
  // Within a page, item i is in column i / 3 and row i % 3. Item 20 gives column 6, row 2. Item 36
  // is the sixteenth on page 2, index 15, which gives column 5, row 0.
  expectNear(cellFrame(0, 0), CGRectMake(0, 0, cell, 50));
  expectNear(cellFrame(0, 2), CGRectMake(0, 100, cell, 50));
  expectNear(cellFrame(0, 20), CGRectMake(6 * cell, 100, cell, 50));
  expectNear(cellFrame(0, 36), CGRectMake(375 + 5 * cell, 0, cell, 50));
  EXPECT_NEAR(grid().contentSize().width, 750, 1e-6);
}

TEST_F(FacePanelTest, TheGroupsHandedOverAreCopiedNotChanged) {
  auto emoji = EaseEmotionManager::defaultEmojiGroup();
  auto pictures = pictureGroup(EMEmotionPng, 8);
  show({emoji, pictures});
  // The caller's groups keep their 35 and 8 emotions. If keys were added to these shared objects,
  // handing them over again would start from lists that already hold keys.
  EXPECT_EQ(emoji->emotions.size(), 35u);
  EXPECT_EQ(pictures->emotions.size(), 8u);
  // A second hand-over shows the same cells, not a second set of delete keys.
  panel->setEmotionManagers({emoji, pictures});
  EXPECT_EQ(panel->emotionManagers()[0]->emotions.size(), 37u);
  EXPECT_EQ(panel->emotionManagers()[1]->emotions.size(), 9u);
}

TEST_F(FacePanelTest, DeleteKeysFollowThePageSizeAndTheKind) {
  // A key closes each full page and the end of the list, but never twice in a row: twenty pictures
  // and a key fill 21 cells exactly, so no second key follows. A page size of 0 or 1 has no room
  // for a picture beside a key, so the list gets one key at its end, at index 3 after three
  // pictures.
  struct Case {
    const char* name;
    std::shared_ptr<EaseEmotionManager> group;
    std::vector<std::size_t> keys;  // where the delete keys are
    std::size_t cells;
  } cases[] = {
      // Twenty and a key on page 1, the twenty-first and a key on page 2.
      {"a whole page", pictureGroup(EMEmotionPng, 21), {20, 22}, 23},
      {"page and a bit", pictureGroup(EMEmotionPng, 22), {20, 23}, 24},
      {"a page less one", pictureGroup(EMEmotionPng, 20), {20}, 21},
      {"kind 2 gets none", pictureGroup(EMEmotionGif, 21), {}, 21},
      {"no page size", pictureGroup(EMEmotionPng, 3, 0, 7), {3}, 4},
      {"a page of one", pictureGroup(EMEmotionPng, 3, 1, 1), {3}, 4},
  };
  for (const Case& c : cases) {
    // Called on the group directly, without a panel, so this covers the placing of keys apart from
    // any layout.
    const auto shown = c.group->withDeleteKeys();
    ASSERT_EQ(shown->emotions.size(), c.cells) << c.name;
    std::vector<std::size_t> keys;
    for (std::size_t i = 0; i < shown->emotions.size(); ++i) {
      if (!shown->emotions[i]) keys.push_back(i);
    }
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST_F(FacePanelTest, APictureWithItsTitleKeepsTheBottom20PointsForTheTitle) {
  auto cell = EaseCollectionViewCell::create(CGRectMake(0, 0, 75, 60));
  const auto titled = std::make_shared<EaseEmotion>("[开心]", "id", "TolvaneResource.bundle/emotion_smile", "", "", EMEmotionGif);
  cell->setEmotion(titled);
  const UIButton& button = *cell->imageButton();
  // Has to stop the test on failure, because the expected title inset below reads the size of this
  // image.
  ASSERT_TRUE(button.currentImage());
  EXPECT_EQ(button.imageEdgeInsets(), UIEdgeInsetsMake(0, 0, 20, 0));
  // The picture keeps the top 40 of 60 points and the title is pushed down by those 40. UIButton
  // places a title to the right of its image, so a negative left inset of the image's width pulls
  // it back under the picture.
  EXPECT_EQ(button.titleEdgeInsets(), UIEdgeInsetsMake(60 - 20, -button.currentImage()->size().width, 0, 0));
  EXPECT_EQ(button.currentTitle(), "[开心]");
  // Reused for a picture without a title: no insets left over.
  cell->setEmotion(std::make_shared<EaseEmotion>("t", "id", "TolvaneResource.bundle/emotion_smile", "", "", EMEmotionPng));
  EXPECT_EQ(button.imageEdgeInsets(), UIEdgeInsetsZero);
  EXPECT_EQ(button.titleEdgeInsets(), UIEdgeInsetsZero);

  // Eight pictures fill one page of 2 by 4, and this kind gets no delete key. Only the saving of
  // the image is checked, not what it shows.
  show({pictureGroup(EMEmotionGif, 8, 2, 4)});
  EXPECT_TRUE(driver.saveScreenPNG("chatkit/face_titled_pictures.png"));
}

TEST_F(FacePanelTest, EveryGroupStartsOnAPageOfItsOwnAndTabsScrollToIt) {
  show({EaseEmotionManager::defaultEmojiGroup(), pictureGroup(EMEmotionPng, 8)});
  ASSERT_EQ(panel->tabBar()->subviews().size(), 2u);
  // Tabs are tagged 1000 plus the index of their group. The cast gives null for a missing view or
  // another type, which the assertion below catches before the pointers are used.
  auto first = std::dynamic_pointer_cast<UIButton>(panel->tabBar()->viewWithTag(1000));
  auto second = std::dynamic_pointer_cast<UIButton>(panel->tabBar()->viewWithTag(1001));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->frame(), CGRectMake(0, 0, 75, 30));
  EXPECT_EQ(second->frame(), CGRectMake(75, 0, 75, 30));
  EXPECT_EQ(first->currentTitle(), EaseEmoji::allEmoji()[0]);
  EXPECT_EQ(panel->tabBar()->contentSize(), CGSizeMake(150, 30));

  // The first group's last page ends in a footer column; the second group (8 and a delete key:
  // three columns) starts on page 3, and its footer covers the other four columns.
  const CGFloat cell = 375.0 / 7;
  // Looks up a section's footer, which takes up the columns its last page leaves free. Section 0
  // has 16 cells on page 2, so six columns and one free; section 1 has 9 cells, so three columns
  // and four free. That is why the sections start at 0 and 750 and the content ends at 1125.
  const auto footer = [&](long section) {
    return grid().collectionViewLayout()->layoutAttributesForSupplementaryViewOfKind(
        UICollectionElementKindSectionFooter, NSIndexPath::indexPathForItem(0, section));
  };
  ASSERT_TRUE(footer(0));
  EXPECT_NEAR(footer(0)->frame().size.width, cell, 1e-6);
  EXPECT_NEAR(cellFrame(1, 0).origin.x, 750, 1e-6);
  ASSERT_TRUE(footer(1));
  EXPECT_NEAR(footer(1)->frame().size.width, 4 * cell, 1e-6);
  EXPECT_NEAR(grid().contentSize().width, 1125, 1e-6);

  ASSERT_TRUE(driver.tap(second));
  EXPECT_EQ(panel->selectedTag(), 1001);
  EXPECT_TRUE(second->isSelected());
  EXPECT_NEAR(grid().contentOffset().x, 750, 1e-6);
  ASSERT_TRUE(driver.tap(first));
  // Choosing one tab has to clear the other, so the second tab is checked again after the first is
  // tapped.
  EXPECT_FALSE(second->isSelected());
  EXPECT_EQ(grid().contentOffset().x, 0);
}

TEST_F(FacePanelTest, TapsReportEmojiDeleteKeysBigEmotionsAndSend) {
  show({EaseEmotionManager::defaultEmojiGroup(), EaseEmotionManager::bundleBigEmotionGroup()});
  // Scrolls the item into view first, because a collection view returns no cell for an item that
  // is off screen. The scroll is not animated, and settle() runs before the cell is looked up.
  // Returns false if the cell is missing or the tap fails.
  const auto tapItem = [&](long section, long item) {
    grid().scrollToItemAtIndexPath(NSIndexPath::indexPathForItem(item, section), UICollectionViewScrollPositionLeft,
                                   false);
    driver.settle();
    auto cell = std::dynamic_pointer_cast<EaseCollectionViewCell>(
        grid().cellForItemAtIndexPath(NSIndexPath::indexPathForItem(item, section)));
    return cell && driver.tap(cell->imageButton());
  };
  ASSERT_TRUE(tapItem(0, 0));
  ASSERT_TRUE(tapItem(0, 20));
  ASSERT_TRUE(tapItem(0, 36));
  ASSERT_TRUE(tapItem(1, 1));
  ASSERT_TRUE(driver.tap(panel->sendButton()));
  // One exact list checks order and count too. Both delete keys report an empty text, and item 1
  // of the second group arrives through the big emotion callback with its id instead of as an
  // emoji.
  EXPECT_EQ(listener->reports,
            std::vector<std::string>({"emoji:" + EaseEmoji::allEmoji()[0], "delete:", "delete:", "big:em_wave", "send"}));

  listener->reports.clear();
  // With the delegate cleared, the taps must still land on their buttons but add nothing to the
  // list.
  panel->setDelegate({});
  ASSERT_TRUE(tapItem(0, 1));
  ASSERT_TRUE(driver.tap(panel->sendButton()));
  EXPECT_TRUE(listener->reports.empty());
}

// Two 50-point buttons are spaced as if four stood in a row: the gap is (width - 200) / 5. At 320
// it is 24, which puts the first at 24 and the second at 24 + 50 + 24 = 98; at 414 it is 42.8 and
// the second is at 135.6.
TEST(MorePanelTest, TwoItemsSpacedByTheWidthAndOnePageForEitherChat) {
  AppSandbox sandbox;
  struct Case {
    CGFloat width;
    CGFloat photoX;
    CGFloat cameraX;
  } cases[] = {{320, 24, 98}, {375, 35, 120}, {414, 42.8, 135.6}};
  for (const Case& c : cases) {
    for (long type : {0L, 1L}) {
      auto more = EaseChatBarMoreView::create(CGRectMake(0, 46, c.width, 80), type);
      // The frame is asked for with a height of 80 but comes out as 150, with its origin and width
      // kept.
      EXPECT_EQ(more->frame(), CGRectMake(0, 46, c.width, 150)) << c.width;
      EXPECT_NEAR(more->photoButton()->frame().origin.x, c.photoX, 1e-9);
      EXPECT_NEAR(more->takePicButton()->frame().origin.x, c.cameraX, 1e-9);
      EXPECT_EQ(more->photoButton()->frame().size, CGSizeMake(50, 50));
      EXPECT_EQ(more->photoButton()->tag(), 1000);
      EXPECT_EQ(more->takePicButton()->tag(), 1001);
      EXPECT_TRUE(more->pageControl()->isHidden());
      EXPECT_EQ(more->scrollview()->frame(), CGRectMake(0, 0, c.width, 150));
      EXPECT_EQ(more->backgroundColor(), UIColor::whiteColor());
    }
  }
}

TEST(MorePanelTest, TapsReachOnlyADelegateThatIsSet) {
  AppSandbox sandbox;
  UIDriver driver;
  struct Listener : EaseChatBarMoreViewDelegate {
    void moreViewTakePicAction(EaseChatBarMoreView&) override { taps.push_back("camera"); }
    void moreViewPhotoAction(EaseChatBarMoreView&) override { taps.push_back("photo"); }
    std::vector<std::string> taps;
  };
  auto controller = UIViewController::create();
  driver.showInWindow(controller);
  auto more = EaseChatBarMoreView::create(CGRectMake(0, 400, 375, 80), 0);
  controller->view()->addSubview(more);
  driver.settle();
  // Tapped before a delegate is set. The tap must succeed and leave no trace, so the final list
  // holds just the two later taps.
  ASSERT_TRUE(driver.tap(more->photoButton()));
  auto listener = std::make_shared<Listener>();
  more->setDelegate(listener);
  ASSERT_TRUE(driver.tap(more->takePicButton()));
  ASSERT_TRUE(driver.tap(more->photoButton()));
  EXPECT_EQ(listener->taps, std::vector<std::string>({"camera", "photo"}));
}

// The host's own items: after the built-in two, four to a row and two rows to a page; a tap reports
// the item's index; replacing keeps its place, removing moves the later ones up.
TEST(MorePanelTest, ItemsOfTheHostsOwnFillRowsAndPagesAndReportTheirIndex) {
  AppSandbox sandbox;
  UIDriver driver;
  struct Listener : EaseChatBarMoreViewDelegate {
    void didItemInMoreViewAtIndex(EaseChatBarMoreView&, long index) override { taps.push_back(index); }
    std::vector<long> taps;
  };
  auto controller = UIViewController::create();
  driver.showInWindow(controller);
  auto more = EaseChatBarMoreView::create(CGRectMake(0, 400, 375, 80), 0);
  controller->view()->addSubview(more);
  auto listener = std::make_shared<Listener>();
  more->setDelegate(listener);
  auto picture = UIImage::imageWithColor(UIColor::blackColor(), {50, 50});
  // Seven items after the built-in two make nine, one more than the eight a page holds, so the
  // last one opens a second page.
  for (int i = 0; i < 7; ++i) more->insertItemWithImage(picture, picture, "项" + std::to_string(i));
  const auto& buttons = more->itemButtons();
  ASSERT_EQ(buttons.size(), 9u);
  // Here the gap is 35, so columns are 85 apart and item 2 starts at 35 + 170 = 205. Item 8 is the
  // first on page 2, which puts it at 375 + 35.
  const CGFloat inset = (375 - 200) / 5.0;
  EXPECT_EQ(buttons[2]->frame(), CGRectMake(inset + 2 * (50 + inset), 10, 50, 50));
  EXPECT_EQ(buttons[4]->frame(), CGRectMake(inset, 80, 50, 50)) << "the second row";
  EXPECT_EQ(buttons[8]->frame(), CGRectMake(375 + inset, 10, 50, 50)) << "the second page";
  EXPECT_EQ(buttons[8]->tag(), 1008);
  EXPECT_EQ(more->pageControl()->numberOfPages(), 2);
  EXPECT_FALSE(more->pageControl()->isHidden());
  driver.settle();
  ASSERT_TRUE(driver.tap(buttons[3]));
  // The report is the plain index 3, not the button's tag, which is 1000 higher.
  EXPECT_EQ(listener->taps, std::vector<long>{3});

  more->updateItemWithImage(picture, picture, "改", 3);
  EXPECT_EQ(more->itemLabel(3)->text(), "改");
  // Item 3 was just renamed, so finding its label at index 2 shows that the later items moved up.
  // Their tags are renumbered as well, and the eight that remain fit on one page, which hides the
  // page control again.
  more->removeItematIndex(2);
  ASSERT_EQ(more->itemButtons().size(), 8u);
  EXPECT_EQ(more->itemLabel(2)->text(), "改");
  EXPECT_EQ(more->itemButtons()[2]->tag(), 1002);
  EXPECT_TRUE(more->pageControl()->isHidden());
}

// A test that forgets every appearance value must not take the kit's own defaults from the tests
// after it, whichever order they run in.
TEST(MorePanelTest, TheKitsDefaultsAreRegisteredAgainAfterAReset) {
  AppSandbox sandbox;
  // The second round is the one that matters: its panel is made after the reset that ended the
  // first, so the white background must have been registered anew.
  for (int round = 0; round < 2; ++round) {
    auto more = EaseChatBarMoreView::create(CGRectMake(0, 46, 320, 80), 0);
    EXPECT_EQ(more->backgroundColor(), UIColor::whiteColor()) << round;
    UIAppearance::reset();
  }
}

}  // namespace
