/*
 * Loads title views from nibs, by class name or by an explicit name, and checks which view comes
 * back and what its label shows.
 */
#include <gtest/gtest.h>

#include "app/scan/BaseView.h"
#include "app/scan/NavTitleView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINib.h"

namespace {

TEST(NavTitleView, LoadsFromTheNibNamedAfterItsClassAndShowsItsText) {
  auto view = std::dynamic_pointer_cast<NavTitleView>(BaseView::initFromNib<NavTitleView>());
  ASSERT_TRUE(view);
  ASSERT_TRUE(view->lblNavTitle());
  EXPECT_EQ(view->lblNavTitle()->superview(), view);
  view->setData("消息");
  EXPECT_EQ(view->lblNavTitle()->text(), "消息");
  view->setData(std::nullopt);
  EXPECT_EQ(view->lblNavTitle()->text(), "");
  EXPECT_NE(BaseView::initFromNib<NavTitleView>(), view) << "each load makes a new view";
}

TEST(NavTitleView, AnExplicitNameLoadsThatNibWhateverTheClass) {
  auto probe = UIView::create(CGRectMake(0, 0, 10, 10));
  // The lambda holds the probe by value and puts that same object first on each load, so comparing
  // pointers shows which nib was used and which of its views was picked.
  UINib::registerNib("ProbeTitle", [probe](UIResponder*) {
    return std::vector<std::shared_ptr<UIView>>{probe, UIView::create()};
  });
  EXPECT_EQ(BaseView::initFromNib<NavTitleView>(std::string("ProbeTitle")), probe) << "the first top-level view";
  EXPECT_TRUE(std::dynamic_pointer_cast<NavTitleView>(BaseView::initFromNib<BaseView>(std::string("NavTitleView"))));
  // The registration is made through a static call and does not end with this scope, so it has to
  // be taken out by hand.
  UINib::unregisterNib("ProbeTitle");
  EXPECT_FALSE(BaseView::initFromNib<BaseView>()) << "no nib is named BaseView";
}

}  // namespace
