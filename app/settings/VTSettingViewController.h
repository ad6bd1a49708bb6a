#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class UIImageView;
class UILabel;
class UITableView;

// An entry of the mine tab: icon, name and, on "设置", the settings area's red dot.
class MineCell final : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "MineCellID";
  static std::shared_ptr<MineCell> create(const std::string& reuseIdentifier = kReuseIdentifier);
  using UITableViewCell::UITableViewCell;

  // {"icon", "name"}; missing values show nothing.
  void setData(const Value& data);
  // True when the dot is to stay hidden: protection settled and no unseen new version.
  static bool isShowProtectRedDot();

  const std::shared_ptr<UIImageView>& imageViewIcon() const { return imageViewIcon_; }
  const std::shared_ptr<UIImageView>& imageViewDot() const { return imageViewDot_; }
  const std::shared_ptr<UILabel>& lblName() const { return lblName_; }
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UIImageView> imageViewIcon_;
  std::shared_ptr<UIImageView> imageViewDot_;
  std::shared_ptr<UILabel> lblName_;
};

// The mine tab: the signed-in user's card and the entries customer service, recommend to friends,
// help and feedback (the assistant team's message stream) and settings. It sends no request of its
// own and shows without a navigation bar. Main thread.
class VTSettingViewController final : public VTViewController,
                                      public UITableViewDataSource,
                                      public UITableViewDelegate {
 public:
  static constexpr const char* kStoryboard = "MySettingVC";
  static constexpr const char* kTitle = "我的";
  static constexpr const char* kNullDataCell = "NullDataCellID";
  static constexpr const char* kServiceRow = "我的客服";
  static constexpr const char* kRecommendRow = "推荐给好友";
  static constexpr const char* kHelpRow = "帮助与反馈";
  static constexpr const char* kSettingRow = "设置";
  static constexpr const char* kHelpAppCode = "20001";
  static constexpr const char* kHelpAppName = "澄帆团队";
  static constexpr const char* kClearHelpBadge = "clear_badge_quelbarin";

  static std::shared_ptr<VTSettingViewController> create() { return std::make_shared<VTSettingViewController>(); }
  static void registerStoryboard();
  ~VTSettingViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidAppear(bool animated) override;

  void initData();
  void refresh_table();
  void updateDotStatus();
  void actionHelpCellClick();
  // The "20001" thread of the messages tab's cached list, or the built one when it has none.
  Value helpThread() const;

  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                         const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  const std::shared_ptr<UITableView>& tblMine() const { return tblMine_; }
  bool isNeedAnimation() const { return isNeedAnimation_; }

 private:
  void push(const std::shared_ptr<UIViewController>& screen);

  std::shared_ptr<UITableView> tblMine_;
  std::shared_ptr<Value> arrData_;
  bool isNeedAnimation_ = false;
};
