// The layout check's bottom and top bands on the phone with the sensor housing: what lies in the
// home indicator's band or behind a tab bar is reported, a list counts by whether its end can be
// scrolled clear, a bare button is a backdrop, and a window over the status bar still meets the
// housing. A shown row's control beside the screen is reported; a parked one is not.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITableViewCell.h"
#include "tests/platform/uikit/TestWindow.h"
#include "tests/support/ui/LayoutCheck.h"

namespace {

std::shared_ptr<UILabel> label(const CGRect& frame) {
  auto text = UILabel::create(frame);
  text->setText("字");
  return text;
}

std::shared_ptr<UIButton> button(const CGRect& frame, const std::string& title) {
  auto control = UIButton::buttonWithType(UIButtonTypeCustom);
  control->setFrame(frame);
  control->setTitle(title, UIControlStateNormal);
  return control;
}

// A list of `content` points below the navigation bar, down to `bottom`.
std::shared_ptr<UIScrollView> list(CGFloat bottom, CGFloat content) {
  auto scroll = UIScrollView::create(CGRectMake(0, 88, 375, bottom - 88));
  scroll->setContentSize({375, content});
  scroll->addSubview(label(CGRectMake(10, content - 30, 100, 30)));
  return scroll;
}

// A list below the navigation bar holding one 70-point row at `rowTop` (in the list) with a button
// at `x` in it, or what `fill` puts there: the list clips what lies beside it.
std::shared_ptr<UIScrollView> listWithRow(CGFloat rowTop, CGFloat x,
                                          const std::function<void(UIView&)>& fill = nullptr) {
  auto scroll = UIScrollView::create(CGRectMake(0, 88, 375, 812 - 34 - 88));
  scroll->setContentSize({375, 2000});
  auto row = UITableViewCell::create(UITableViewCellStyleDefault, "row");
  row->setFrame(CGRectMake(0, rowTop, 375, 70));
  row->contentView()->setFrame(row->bounds());
  if (fill) {
    fill(*row->contentView());
  } else {
    row->contentView()->addSubview(button(CGRectMake(x, 25, 20, 20), "!"));
  }
  scroll->addSubview(row);
  return scroll;
}

struct Case {
  const char* name;
  std::function<void(UIWindow&)> build;
  std::string reported;  // the start of the one line expected, or "" for none
  UIWindowLevel level = UIWindowLevelNormal;
};

class LayoutCheckBars : public ::testing::Test {
 protected:
  void SetUp() override { UIScreen::mainScreen().setModel(UIScreenModel::Phone375x812); }
  void TearDown() override { UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667); }
};

TEST_F(LayoutCheckBars, TheHomeBandTabBarsAndTheHousingOnTheTallPhone) {
  const Case cases[] = {
      {"a button in the home band", [](UIWindow& w) { w.addSubview(button(CGRectMake(20, 770, 335, 40), "进入")); },
       "in the home band: UIButton"},
      {"a button above it", [](UIWindow& w) { w.addSubview(button(CGRectMake(20, 730, 335, 40), "进入")); }, ""},
      {"a label behind a tab bar",
       [](UIWindow& w) {
         w.addSubview(label(CGRectMake(0, 720, 100, 20)));
         w.addSubview(UITabBar::create(CGRectMake(0, 812 - 83, 375, 83)));
       },
       "under the tab bar: UILabel"},
      {"a list whose end stays behind the tab bar",
       [](UIWindow& w) {
         w.addSubview(list(812 - 49, 2000));
         w.addSubview(UITabBar::create(CGRectMake(0, 812 - 83, 375, 83)));
       },
       "scrolls its end under the tab bar: UIScrollView"},
      {"a list that scrolls its end clear of the home band", [](UIWindow& w) { w.addSubview(list(812, 2000)); }, ""},
      {"a short list ending above the band", [](UIWindow& w) { w.addSubview(list(812, 300)); }, ""},
      {"a bare button over the whole screen",
       [](UIWindow& w) { w.addSubview(button(CGRectMake(0, 0, 375, 812), "")); }, ""},
      {"a button in the sensor housing over the status bar",
       [](UIWindow& w) { w.addSubview(button(CGRectMake(293, 15, 64, 25), "查看详情")); },
       "under the sensor housing: UIButton", UIWindowLevelStatusBar + 1},
      {"a button over the status bar's place below the housing",
       [](UIWindow& w) { w.addSubview(button(CGRectMake(293, 59, 64, 25), "查看详情")); }, "",
       UIWindowLevelStatusBar + 1},
      {"a row's button beside the screen", [](UIWindow& w) { w.addSubview(listWithRow(100, -25)); },
       "off the screen in a shown row: UIButton"},
      {"a row's button past the screen's right side", [](UIWindow& w) { w.addSubview(listWithRow(100, 380)); },
       "off the screen in a shown row: UIButton"},
      {"a row's button on the screen", [](UIWindow& w) { w.addSubview(listWithRow(100, 5)); }, ""},
      {"a row scrolled out of sight", [](UIWindow& w) { w.addSubview(listWithRow(1900, -25)); }, ""},
      {"a row's strip scrolled sideways",
       [](UIWindow& w) {
         w.addSubview(listWithRow(100, 0, [](UIView& row) {
           auto strip = UIScrollView::create(CGRectMake(0, 0, 375, 70));
           strip->setContentSize({1000, 70});
           strip->addSubview(button(CGRectMake(600, 25, 80, 20), "第三家"));
           row.addSubview(strip);
         }));
       },
       ""},
      {"a button parked beside the screen outside any row",
       [](UIWindow& w) { w.addSubview(button(CGRectMake(-60, 300, 40, 40), "!")); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = TestWindow::create(CGRectMake(0, 0, 375, 812));
    window->setWindowLevel(c.level);
    c.build(*window);
    const std::vector<std::string> found = layoutViolations(*window);
    if (c.reported.empty()) {
      EXPECT_TRUE(found.empty()) << (found.empty() ? "" : found.front());
    } else {
      ASSERT_EQ(found.size(), 1u) << (found.empty() ? "" : found.back());
      EXPECT_EQ(found.front().rfind(c.reported, 0), 0u) << found.front();
    }
  }
}

}  // namespace
