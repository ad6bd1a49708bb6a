/*
 * Checks which items the share sheet offers and where it puts them, for combinations of type,
 * entry, sign-in, orientation and screen size. Each test sets the conditions first, then opens a
 * sheet through the fixture and reads its rows and frames once the popup has come to rest. The
 * screen is 375 by 667 points unless a test changes the model. Tests that open sheets in a loop
 * close each one before the next.
 */
#include <cstdlib>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIScreen.h"
#include "tests/app/scan/ShareSheetFixture.h"

namespace {

using Titles = std::vector<std::string>;

// Left to right as displayed; titles() returns the texts in that order.
const Titles kAllTargets{"澄帆", "微信好友", "微信朋友圈", "QQ好友", "在safari中打开"};
// The same row without the in-app target, as it appears when IM is off or nobody is signed in.
const Titles kOutsideTargets{"微信好友", "微信朋友圈", "QQ好友", "在safari中打开"};

TEST_F(ShareSheetTest, RowsFollowTheShareTypeEntryAndIm) {
  struct Case {
    const char* name;
    int type;
    int entry;
    bool im;
    bool signedIn;
    // False removes 反馈 and leaves the other tools in their order.
    bool feedback;
    // Empty means that the row and the separator are hidden, which also makes the sheet 200 high
    // and not 330.
    Titles first;
    Titles second;
    double height;
  };
  // Entry 0 reduces the second row to 复制链接 for every type listed with it. With entry 1, only type
  // 0 puts copying before the tools, and types 7 and -1 behave like type 1.
  const Case cases[] = {
      {"page, all targets", 0, 1, true, true, true, kAllTargets, {"复制链接", "调整字体", "反馈", "刷新"}, 330},
      {"feedback page", 0, 1, true, true, false, kAllTargets, {"复制链接", "调整字体", "刷新"}, 330},
      {"all targets, IM off", 0, 1, false, true, true, kOutsideTargets, {"复制链接", "调整字体", "反馈", "刷新"}, 330},
      {"all targets, signed out", 0, 1, true, false, true, kOutsideTargets, {"复制链接", "调整字体", "反馈", "刷新"}, 330},
      {"recommend screen", 0, 0, true, true, false, kOutsideTargets, {"复制链接"}, 330},
      {"tools only", 1, 1, true, true, true, {}, {"调整字体", "反馈", "刷新"}, 200},
      {"tools only, feedback page", 1, 1, true, true, false, {}, {"调整字体", "刷新"}, 200},
      {"tools only, other entry", 1, 0, true, true, true, {}, {"复制链接"}, 200},
      {"in-app chat", 2, 1, true, true, true, {"澄帆"}, {"调整字体", "反馈", "刷新"}, 330},
      {"in-app chat, IM off", 2, 1, false, true, true, {}, {"调整字体", "反馈", "刷新"}, 200},
      {"in-app chat, signed out", 2, 1, true, false, true, {}, {"调整字体", "反馈", "刷新"}, 200},
      {"in-app chat ignores the entry", 2, 0, true, true, true, {"澄帆"}, {"复制链接"}, 330},
      {"unknown type", 7, 1, true, true, true, {}, {"调整字体", "反馈", "刷新"}, 200},
      {"negative type", -1, 1, true, true, true, {}, {"调整字体", "反馈", "刷新"}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setImAndSignIn(c.im, c.signedIn);
    auto sheet = open(c.type, c.entry, c.feedback);
    EXPECT_EQ(titles(sheet->scr1()), c.first);
    EXPECT_EQ(sheet->vline()->isHidden(), c.first.empty());
    EXPECT_EQ(titles(sheet->scr2()), c.second);
    EXPECT_EQ(sheet->view()->frame().size.height, c.height);
    EXPECT_EQ(sheet->view()->frame().size.width, 375);
    // The second row sits under the separator, or in the first row's place when that is hidden.
    EXPECT_EQ(sheet->scr2()->frame(), CGRectMake(0, c.first.empty() ? 50 : 186, 375, 100));
    // The button closes off the bottom edge: it starts at 279 in a sheet 330 high and at 149 in
    // one 200 high.
    EXPECT_EQ(sheet->btn_cancel()->frame(), CGRectMake(0, c.height - 51, 375, 51));
    EXPECT_EQ(sheet->lblTitle()->text(), "网页由app.example.test提供");
    driver.tap(sheet->btn_cancel());
    sandbox.runUntilIdle();
    // Stops the test if the sheet stays, as the next case would then present over it.
    ASSERT_FALSE(sheetShows(sheet));
  }
}

TEST_F(ShareSheetTest, TheSheetSlidesUpToTheBottomWithItsRowsPlacedAsFixed) {
  setImAndSignIn(true, true);
  auto sheet = open(0);
  // The sheet rests on the bottom edge, so its top is at 337.
  EXPECT_EQ(sheet->view()->frame(), CGRectMake(0, 667 - 330, 375, 330));
  EXPECT_EQ(sheet->realWidth(), 375);
  EXPECT_EQ(sheet->realHeight(), 667);
  EXPECT_EQ(sheet->scr1()->frame(), CGRectMake(0, 50, 375, 100));
  EXPECT_EQ(sheet->scr1()->tag(), ShareViewController::kFirstRowTag);
  EXPECT_EQ(sheet->scr2()->tag(), ShareViewController::kSecondRowTag);
  // The line starts 20 from the left and runs to the right edge at 375. It lies between the end of
  // the first row at 150 and the start of the second at 186.
  EXPECT_EQ(sheet->vline()->frame(), CGRectMake(20, 165, 355, 1));
  EXPECT_EQ(sheet->arrTags1(), (std::vector<long>{0, 1, 2, 3, 4}));

  const auto& items = sheet->scr1()->subviews();
  ASSERT_EQ(items.size(), 5u);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // An item is 64 wide with a gap of 20, which makes a step of 84. The fifth starts at 356 and
    // ends at 420, beyond the 375 wide screen.
    EXPECT_EQ(items[i]->frame(), CGRectMake(20 + 84.0 * i, 0, 64, 100)) << i;
    EXPECT_EQ(items[i]->tag(), static_cast<long>(i));
    EXPECT_EQ(items[i]->subviews().at(0)->frame(), CGRectMake(0, 0, 64, 64));
    const CGRect label = items[i]->subviews().at(1)->frame();
    EXPECT_EQ(label.origin.y, 70);
    EXPECT_GT(label.size.height, 0);
    // The label starts at 70 in an item 100 high, so more than 30 would run out of the item.
    EXPECT_LE(label.size.height, 30);
  }
  // Tags of the tools follow the item, not its place in the row.
  std::vector<long> tools;
  for (const auto& item : sheet->scr2()->subviews()) tools.push_back(item->tag());
  // The tools go on where the five targets' tags 0 to 4 end, so a tag is unique across both rows.
  EXPECT_EQ(tools, (std::vector<long>{5, 6, 7, 8}));

  EXPECT_TRUE(driver.saveScreenPNG("scan/share_sheet.png"));
}

TEST_F(ShareSheetTest, OutsidePortraitTheSheetIsLowerWithAThinCancelButton) {
  // Set before opening, as the sheet is measured for the orientation it opens in.
  UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
  auto sheet = open(0);
  EXPECT_EQ(sheet->view()->frame().size.height, 300);
  const double width = Utility::getCurrentScreenWidth();
  EXPECT_EQ(sheet->realWidth(), width);
  // The thin button also ends at the bottom edge: 272 and 28 make 300.
  EXPECT_EQ(sheet->btn_cancel()->frame(), CGRectMake(0, 272, width, 28));
  UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientationPortraitUpsideDown);
  EXPECT_EQ(open(1)->view()->frame().size.height, 200) << "upside down counts as portrait; tools only";
  // show() has replaced owner->sheet, so this is the upside-down sheet: 200 less 51 gives 149.
  EXPECT_EQ(owner->sheet->btn_cancel()->frame(), CGRectMake(0, 149, 375, 51));
}

TEST_F(ShareSheetTest, ARowWiderThanTheScreenScrollsSideways) {
  struct Case {
    UIScreenModel model;
    bool im;
    // The larger of the items' width and the row's width. Five targets take 5*64 + 6*20 = 440,
    // while four take 356 and are raised to 375 on the 375 wide screen.
    double contentWidth;
    bool scrolls;
  };
  const Case cases[] = {
      {UIScreenModel::Phone320x568, false, 356, true},  // four targets: 4*64 + 5*20
      {UIScreenModel::Phone375x667, false, 375, false},
      {UIScreenModel::Phone375x667, true, 440, true},  // five targets
      {UIScreenModel::Phone414x736, true, 440, true},
  };
  for (const Case& c : cases) {
    UIScreen::mainScreen().setModel(c.model);
    setImAndSignIn(c.im, true);
    auto sheet = open(0);
    auto row = sheet->scr1();
    SCOPED_TRACE(row->bounds().size.width);
    EXPECT_EQ(row->contentSize(), CGSizeMake(c.contentWidth, 100));
    // Sideways scrolling follows from content wider than the row, so the two widths are compared.
    EXPECT_EQ(row->contentSize().width > row->bounds().size.width, c.scrolls);
    driver.tap(sheet->btn_cancel());
    sandbox.runUntilIdle();
  }
  // The four tools of a page fit any of these screens.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone320x568);
  EXPECT_EQ(open(0)->scr2()->contentSize(), CGSizeMake(356, 100));
  // Puts back the model whose 375 by 667 points other tests expect.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
}

}  // namespace
