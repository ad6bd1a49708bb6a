/*
 * Declares a directory screen together with the breadcrumb view and the department row it shows.
 * The controller acts as data source and delegate for its table, search bar and breadcrumb, so
 * taps and row requests all come back to it. It owns those views through shared pointers, while
 * they refer back to it weakly. Callers create it with create(), use the setters, then push it;
 * the lists behind the accessors exist once viewDidLoad has run.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/uikit/UISearchBarDelegate.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class UIImageView;
class UILabel;
class UIScrollView;
class UITableView;
class VantrelSearchBar;

// What the breadcrumb asks of its owner. The tag of the button passed to actionSelectDept is read
// as an index into the path, counted from the root.
class DeptHeaderViewDelegate {
 public:
  virtual ~DeptHeaderViewDelegate() = default;
  virtual void actionSelectDept(UIButton& button) = 0;
  virtual void actionClose() = 0;
};

// The breadcrumb from the contacts root down to the department shown; the current department is
// grey and takes no tap.
class DeptHeaderView final : public UIView {
 public:
  // The height of 69 matches the header height the controller reports to the table; the two have
  // to change together.
  static std::shared_ptr<DeptHeaderView> create() { return construct<DeptHeaderView>(CGRectMake(0, 0, 320, 69)); }

  void configScrollViewContent(const Value& path);
  void setupContentOffset();
  void buttonClicked(UIButton& button);
  void close();

  const std::shared_ptr<UIScrollView>& orgScrollView() const { return orgScrollView_; }
  void setDelegate(std::weak_ptr<DeptHeaderViewDelegate> delegate) { delegate_ = std::move(delegate); }
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UIScrollView> orgScrollView_;
  // Weak because the controller owns this view through headerView_; a strong pointer would keep
  // both alive.
  std::weak_ptr<DeptHeaderViewDelegate> delegate_;
};

// A sub-department row: name and member count.
class DeptCell final : public UITableViewCell {
 public:
  // The controller registers and dequeues department rows under this one name, and create() gives
  // it to the cell.
  static constexpr const char* kReuseIdentifier = "DeptCell";
  static std::shared_ptr<DeptCell> create() {
    return construct<DeptCell>(CGRectMake(0, 0, 320, 54), UITableViewCellStyleDefault, kReuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  void setData(const Value& department);
  const std::shared_ptr<UILabel>& lblDeptName() const { return lblDeptName_; }
  const std::shared_ptr<UILabel>& lblDeptCount() const { return lblDeptCount_; }
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UILabel> lblDeptName_;
  std::shared_ptr<UILabel> lblDeptCount_;
};

// One department of the directory: the breadcrumb, its sub-departments and its people, paged from
// the app server. A person opens the card, or serves the pick the directory was opened for.
class VTDepartmentTableViewController final : public VTViewController,
                                              public UITableViewDataSource,
                                              public UITableViewDelegate,
                                              public UISearchBarDelegate,
                                              public DeptHeaderViewDelegate {
 public:
  static std::shared_ptr<VTDepartmentTableViewController> create();
  ~VTDepartmentTableViewController() override;

  // Stores a copy of the department. Its id is sent as the parent of the records to load, and its
  // name becomes the title when the view loads.
  void setOrg(const Value& org);
  void setOrgArray(const Value& path);
  // Needs setOrg or viewDidLoad to have run, since the pointer is null until then; the same holds
  // for orgArray().
  const Value& org() const { return *org_; }
  const Value& orgArray() const { return *orgArray_; }
  // Sent with each page request next to the department's own id and handed on unchanged to deeper
  // screens and to the detail card.
  void setOrg_id(const std::string& id) { org_id_ = id; }
  void setTenantid(const std::string& id) { tenantid_ = id; }
  const std::string& org_id() const { return org_id_; }
  const std::string& tenantid() const { return tenantid_; }
  // Decides which left bar buttons viewDidLoad builds; setting it later has no effect on them.
  void setFirstPush(bool first) { firstPush_ = first; }
  void setNeedShowNavBar(bool show) { needShowNavBar_ = show; }
  void setIsActionDepChooseContact(bool choose) { isActionDepChooseContact_ = choose; }
  bool isActionDepChooseContact() const { return isActionDepChooseContact_; }
  // Values 1, 2 and 3 make the layout leave room for the chosen bar, just as the choose flag does.
  void setContactType(long type) { contactType_ = type; }
  long contactType() const { return contactType_; }

  // What the screen holds and where its paging stands.
  const Value& subDepartments() const { return *departments_; }
  const Value& people() const { return *people_; }
  std::int64_t total_count() const { return total_count_; }
  int page_index() const { return page_index_; }
  bool stopLoadNextData() const { return stop_load_next_data_; }
  const std::shared_ptr<UITableView>& tableView() const { return tableView_; }
  const std::shared_ptr<UIView>& emptyView() const { return emptyView_; }
  const std::shared_ptr<DeptHeaderView>& headerView() const { return headerView_; }
  const std::shared_ptr<UIImageView>& imgViewWatermark() const { return imgViewWatermark_; }

  // With true it shows the loading indicator and reports failures; with false it works silently.
  // The page requested is the current page_index_ in both cases, so the caller sets that first.
  void loadTableViewData(bool first);
  void loadNextData();
  void updateTable();
  // Starts over from page 0 and invalidates requests still under way.
  void loginUserInfoChanged();
  void close();
  void cancel_click_org();

  void actionSelectDept(UIButton& button) override;
  void actionClose() override;
  void alertViewDidClickBtn(long tag, SRAlertView& view) override;
  bool searchBarShouldBeginEditing(UISearchBar& searchBar) override;

  void viewDidLoad() override;
  void viewWillLayoutSubviews() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForFooterInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView& tableView, NSInteger section) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  // Usable only while a shared_ptr owns the object, as after create().
  std::shared_ptr<VTDepartmentTableViewController> self();
  std::shared_ptr<VTDepartmentTableViewController> makeSibling(const Value& org, const Value& path) const;
  bool morePagesDue() const;
  void pausePaging();
  // A page read by readPage, taken in on the main thread unless a reload started since.
  void takePage(Value& page, bool first, std::uint64_t generation);
  void selectPerson(const Value& person);

  // The department shown; when none was given, viewDidLoad takes it from the end of orgArray_.
  std::unique_ptr<Value> org_;
  // The path from the root to this department, in that order; breadcrumb tags index into it.
  std::unique_ptr<Value> orgArray_;
  std::string org_id_;
  std::string tenantid_;
  bool firstPush_ = false;
  bool needShowNavBar_ = false;
  bool isActionDepChooseContact_ = false;
  long contactType_ = 0;

  // Records in the order received, added up over the pages; its size and that of people_ together
  // are compared with total_count_.
  std::unique_ptr<Value> departments_;
  std::unique_ptr<Value> people_;
  std::int64_t total_count_ = 0;
  // Starts at 0 and is raised just before a further page is requested; pausePaging lowers it again
  // so that a failed page is repeated.
  int page_index_ = 0;
  // Set when the screen disappears or a page fails or comes back empty; it blocks follow-up pages,
  // not a first load.
  bool stop_load_next_data_ = false;
  bool loading_ = false;  // a page is on its way
  std::uint64_t generation_ = 0;  // answers of an earlier load are dropped
  // Null before viewDidLoad and again after close(), so it needs a check before use.
  std::shared_ptr<UITableView> tableView_;
  std::shared_ptr<UIImageView> imgViewWatermark_;
  std::shared_ptr<VantrelSearchBar> mySearchBar_;
  // Null until the table first asks for the header of section 0.
  std::shared_ptr<DeptHeaderView> headerView_;
  std::shared_ptr<UIView> emptyView_;
};
