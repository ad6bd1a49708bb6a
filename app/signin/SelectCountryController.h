#pragma once

#include <memory>

#include "app/core/VTViewController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class UITableView;

// The country and region list of the bundle's property list "countryArea" (sections of
// {"title", "list": [{"name", "code"}]}). A choice goes to the opener's setViewCountryCode and the
// list pops itself. The initial screen of the storyboard "SelectCountryController". Main thread.
class SelectCountryController final : public VTViewController,
                                      public UITableViewDataSource,
                                      public UITableViewDelegate {
 public:
  static constexpr const char* kStoryboard = "SelectCountryController";
  static constexpr const char* kTitle = "选择国家和地区";
  static constexpr const char* kListFile = "countryArea";
  static constexpr CGFloat kRowHeight = 44;
  static constexpr CGFloat kHeaderHeight = 30;

  static std::shared_ptr<SelectCountryController> create() { return std::make_shared<SelectCountryController>(); }
  static void registerStoryboard();

  void viewDidLoad() override;

  // The sections of the list file; an empty array when it is missing or holds no array.
  void initData();

  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                         const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  const std::shared_ptr<VTViewController>& baseVC() const { return baseVC_; }
  void setBaseVC(std::shared_ptr<VTViewController> opener) { baseVC_ = std::move(opener); }
  const Value& arrData() const { return arrData_; }
  const std::shared_ptr<UITableView>& tblCountry() const { return tblCountry_; }

 private:
  Value arrData_ = Value::array();
  std::shared_ptr<VTViewController> baseVC_;
  std::shared_ptr<UITableView> tblCountry_;
};
