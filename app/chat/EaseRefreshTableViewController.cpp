/*
 * Puts a watermark image and a table on the controller's view and, on request, hangs a pull-down
 * and a pull-up control on that table. viewDidLoad builds the views and has to run before the two
 * show setters can attach anything. After that a pull runs a trigger hook, the subclass loads its
 * data, and tableViewDidFinishTriggerHeader goes through the main queue to reload the table and
 * end the refreshing. The data source answers given here describe one section without rows, so a
 * subclass overrides them to show content.
 */
#include "app/chat/EaseRefreshTableViewController.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/RefreshFooter.h"
#include "platform/uikit/RefreshHeader.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UITableViewCell.h"

namespace {
constexpr const char* kDefaultCell = "UITableViewCell";
}

void EaseRefreshTableViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  setEdgesForExtendedLayout(UIRectEdgeNone);
  const CGRect frame = view()->frame();
  imgV_watermark_ = UIImageView::create(frame);
  imgV_watermark_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  // Subviews stack in the order they are added, so this comes before the table; added later it
  // would cover the rows.
  view()->addSubview(imgV_watermark_);
  tableView_ = UITableView::create(CGRectMake(0, 0, frame.size.width, frame.size.height), style_);
  tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  auto me = std::static_pointer_cast<EaseRefreshTableViewController>(sharedController());
  // The controller owns the table, so the table gets weak references back; strong ones would keep
  // both alive for good.
  tableView_->setDelegate(std::weak_ptr<UITableViewDelegate>(me));
  tableView_->setDataSource(std::weak_ptr<UITableViewDataSource>(me));
  tableView_->registerCell(kDefaultCell,
                           [](const std::string& id) { return UITableViewCell::create(UITableViewCellStyleDefault, id); });
  // A zero-size footer keeps a plain table from drawing separators for empty rows below the last
  // real one.
  tableView_->setTableFooterView(defaultFooterView());
  view()->addSubview(tableView_);
  page_ = 0;
  // The flags start from off here, so the show setters belong after this method: called earlier,
  // they find no table and their value is cleared.
  showRefreshHeader_ = false;
  showRefreshFooter_ = false;
  showTableBlankView_ = false;
}

const std::shared_ptr<UIView>& EaseRefreshTableViewController::defaultFooterView() {
  if (!defaultFooterView_) defaultFooterView_ = UIView::create(CGRectZero);
  return defaultFooterView_;
}

void EaseRefreshTableViewController::setShowRefreshHeader(bool show) {
  if (show == showRefreshHeader_) return;
  showRefreshHeader_ = show;
  // Turning it off leaves the control; turning it on again must not add a second one.
  if (!show || !tableView_ || RefreshHeader::headerOf(*tableView_)) return;
  // The table holds the control and the control holds this block, so a strong capture would close
  // a cycle through the controller.
  std::weak_ptr<EaseRefreshTableViewController> weak =
      std::static_pointer_cast<EaseRefreshTableViewController>(sharedController());
  tableView_->addSubview(RefreshHeader::headerWithRefreshingBlock([weak] {
    if (auto me = weak.lock()) me->tableViewDidTriggerHeaderRefresh();
  }));
}

void EaseRefreshTableViewController::setShowRefreshFooter(bool show) {
  if (show == showRefreshFooter_) return;
  showRefreshFooter_ = show;
  if (!show || !tableView_ || RefreshFooter::footerOf(*tableView_)) return;
  std::weak_ptr<EaseRefreshTableViewController> weak =
      std::static_pointer_cast<EaseRefreshTableViewController>(sharedController());
  tableView_->addSubview(RefreshFooter::footerWithRefreshingBlock([weak] {
    if (auto me = weak.lock()) me->tableViewDidTriggerFooterRefresh();
  }));
}

void EaseRefreshTableViewController::tableViewDidFinishTriggerHeader(bool isHeader, bool reload) {
  std::weak_ptr<EaseRefreshTableViewController> weak =
      std::static_pointer_cast<EaseRefreshTableViewController>(sharedController());
  DispatchQueue::main().async([weak, isHeader, reload] {
    auto me = weak.lock();
    if (!me || !me->tableView_) return;
    // The reload comes first, so the new rows are in place when the control closes.
    if (reload) me->tableView_->reloadData();
    if (isHeader) {
      if (auto header = RefreshHeader::headerOf(*me->tableView_)) header->endRefreshing();
    } else if (auto footer = RefreshFooter::footerOf(*me->tableView_)) {
      footer->endRefreshing();
    }
  });
}

void EaseRefreshTableViewController::autoTriggerHeaderRefresh() {
  // Calls the hook directly; the header control itself is not started.
  if (showRefreshHeader_) tableViewDidTriggerHeaderRefresh();
}

NSInteger EaseRefreshTableViewController::numberOfSectionsInTableView(UITableView&) { return 1; }

NSInteger EaseRefreshTableViewController::numberOfRowsInSection(UITableView&, NSInteger) { return 0; }

std::shared_ptr<UITableViewCell> EaseRefreshTableViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                       const NSIndexPath& indexPath) {
  // This form of dequeue needs a registered identifier, which viewDidLoad provides.
  return tableView.dequeueReusableCellWithIdentifier(kDefaultCell, indexPath);
}

CGFloat EaseRefreshTableViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 50; }
