/*
 * Declares a screen that shows which of three modes is current, and the row it is made of. The
 * caller sets the mode as a number, best before the table is first filled, and the screen then
 * answers the table's questions about rows, heights, header and footer. Each row exposes its title
 * and check mark so that the screen can fill them in. The screen owns the table, while the table
 * refers back to it weakly.
 */
#pragma once

#include <memory>

#include "app/core/VTViewController.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class MsgNoticeViewController;
class UIImageView;
class UILabel;
class UITableView;

// A row of the do-not-disturb screen: its title and the check mark of the chosen mode.
class TroubleFreeCell final : public UITableViewCell {
 public:
  // Registering and dequeuing both use this name, so they cannot drift apart.
  static constexpr const char* kReuseIdentifier = "TroubleFreeCell";
  static std::shared_ptr<TroubleFreeCell> create(const std::string& reuseIdentifier = kReuseIdentifier);
  using UITableViewCell::UITableViewCell;

  const std::shared_ptr<UILabel>& lblTitle() const { return lblTitle_; }
  const std::shared_ptr<UIImageView>& imgvSelect() const { return imgvSelect_; }
  void layoutSubviews() override;

 protected:
  // Creates the subviews with empty frames; their places are set in layoutSubviews.
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UILabel> lblTitle_;
  std::shared_ptr<UIImageView> imgvSelect_;
};

// The three-way do-not-disturb mode (on, only at night, off), shown and never changed: a tap does
// nothing and nothing is sent. Main thread.
class TroubleFreeViewController final : public VTViewController,
                                        public UITableViewDataSource,
                                        public UITableViewDelegate {
 public:
  static constexpr const char* kTitle = "消息免打扰";
  static constexpr const char* kFooter =
      "开启后，岚拓澄帆在收到消息后，手机不会震动与发出提示音，如果设置为“只在夜间开启”，则只在22:00到8:00间生效";

  static std::shared_ptr<TroubleFreeViewController> create() { return std::make_shared<TroubleFreeViewController>(); }
  ~TroubleFreeViewController() override;

  int status() const { return status_; }
  // Stores the number and no more: rows already configured keep their mark until the table asks
  // for their cells again.
  void setStatus(int status) { status_ = status; }
  void setMsg_notice_vc(std::shared_ptr<MsgNoticeViewController> screen) { msg_notice_vc_ = std::move(screen); }

  void viewDidLoad() override;

  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                         const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForFooterInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView& tableView, NSInteger section) override;

  const std::shared_ptr<UITableView>& tblTrouble() const { return tblTrouble_; }

 private:
  // Row index of the marked mode. It starts at 0, so a screen that was never told a status marks
  // the first row.
  int status_ = 0;
  // A shared pointer, so the given screen stays alive at least as long as this one holds it.
  std::shared_ptr<MsgNoticeViewController> msg_notice_vc_;
  // Null until viewDidLoad, which is why the destructor tests it.
  std::shared_ptr<UITableView> tblTrouble_;
};
