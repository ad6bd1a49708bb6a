/*
 * Declares a table controller that keeps rows, a page number and display flags for its subclasses,
 * while the table and the watermark come into being when the view loads. The setters for rows and
 * page just store their value, whereas the two refresh setters also act on the table. A refresh
 * runs from a trigger hook through the subclass's own loading to the finish call.
 */
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"
#include "platform/uikit/UIViewController.h"

class UIImageView;

// A table screen with a watermark picture beneath its table and optional pull-down and pull-up
// controls whose hooks subclasses fill in. Rows are kept as any values; subclasses decide their kinds.
class EaseRefreshTableViewController : public UIViewController,
                                       public UITableViewDataSource,
                                       public UITableViewDelegate {
 public:
  using Row = std::any;

  // The style is read when viewDidLoad creates the table, so it is fixed here and has no setter.
  explicit EaseRefreshTableViewController(UITableViewStyle style = UITableViewStylePlain) : style_(style) {}

  void viewDidLoad() override;

  // Null until viewDidLoad has run.
  const std::shared_ptr<UITableView>& tableView() const { return tableView_; }
  // Hands out the list itself, not a copy; changing it does not reload the table.
  std::vector<Row>& dataArray() { return dataArray_; }
  const std::vector<Row>& dataArray() const { return dataArray_; }
  void setDataArray(std::vector<Row> rows) { dataArray_ = std::move(rows); }
  std::int32_t page() const { return page_; }
  void setPage(std::int32_t page) { page_ = page; }
  const std::shared_ptr<UIImageView>& imgV_watermark() const { return imgV_watermark_; }
  const std::shared_ptr<UIView>& defaultFooterView();
  UITableViewStyle style() const { return style_; }

  bool showRefreshHeader() const { return showRefreshHeader_; }
  void setShowRefreshHeader(bool show);
  bool showRefreshFooter() const { return showRefreshFooter_; }
  void setShowRefreshFooter(bool show);
  bool showTableBlankView() const { return showTableBlankView_; }
  void setShowTableBlankView(bool show) { showTableBlankView_ = show; }

  // An override finishes its work with tableViewDidFinishTriggerHeader, since that call is what
  // ends the control's refreshing.
  virtual void tableViewDidTriggerHeaderRefresh() {}
  virtual void tableViewDidTriggerFooterRefresh() {}
  // Any thread: on a later turn of the main queue, reloads (when asked) and stops the control.
  void tableViewDidFinishTriggerHeader(bool isHeader, bool reload);
  void autoTriggerHeaderRefresh();

  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  UITableViewStyle style_;
  bool showRefreshHeader_ = false;
  bool showRefreshFooter_ = false;
  bool showTableBlankView_ = false;
  std::int32_t page_ = 0;
  std::shared_ptr<UIImageView> imgV_watermark_;
  // Created by the first call of defaultFooterView and reused afterwards.
  std::shared_ptr<UIView> defaultFooterView_;
  std::shared_ptr<UITableView> tableView_;
  std::vector<Row> dataArray_;
};
