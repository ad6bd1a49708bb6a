/*
 * Declares a screen that acts as data source and delegate for a table and as delegate for a search
 * bar, so one object holds the people and answers the questions about them. Its data is a flat
 * list of people, a list of strings and a nested list of people, which outside code can read but
 * not replace. Views and lists start out empty, since no constructor is declared to fill them.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/VTViewController.h"
#include "platform/uikit/UISearchBarDelegate.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

// Forward declarations are enough because these types appear here only behind shared_ptr or as
// references; code that looks inside one must include its header.
class ContactObject;
class NSNotification;
class UISearchBar;
class UITableView;

// "手机通讯录": the phone book's people by index letter with an A-Z index, or, without access, a
// panel that says so and the way to the settings. In add-to-friends mode a tapped person goes to
// My friends. Main thread.
class LocalContactsController final : public VTViewController,
                                      public UITableViewDataSource,
                                      public UITableViewDelegate,
                                      public UISearchBarDelegate {
 public:
  static constexpr const char* kNoAccessTitle = "澄帆没有权限访问你的通讯录";
  static constexpr const char* kStoryboard = "LocalContactsController";
  // Instances live under a shared_ptr from the start, which self() relies on to hand out a further
  // owner.
  static std::shared_ptr<LocalContactsController> create() { return std::make_shared<LocalContactsController>(); }
  static void registerStoryboard();
  ~LocalContactsController() override;

  void viewDidLoad() override;

  void loadLocalContact();
  void contacts_changed(const NSNotification& notification);
  void getIndexArray();
  void getIndexArrayPeople();
  void initSearchBar();
  void cancel_collection();
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;
  bool searchBarShouldBeginEditing(UISearchBar& searchBar) override;

  // The list getters return references to the live members, not copies, so a rebuild of a list
  // invalidates iterators a caller still holds into it.
  const std::vector<std::shared_ptr<ContactObject>>& peopleArray() const { return peopleArray_; }
  const std::vector<std::string>& indexArray() const { return indexArray_; }
  const std::vector<std::vector<std::shared_ptr<ContactObject>>>& indexArrayPeople() const { return indexArrayPeople_; }
  // The view getters return null in a freshly made object, so test the result when the view may
  // not have loaded yet.
  const std::shared_ptr<UITableView>& tableView() const { return tableView_; }
  const std::shared_ptr<UISearchBar>& mySearchBar() const { return mySearchBar_; }
  const std::shared_ptr<UIView>& noAccessPanel() const { return noAccessPanel_; }

  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForFooterInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::vector<std::string> sectionIndexTitlesForTableView(UITableView& tableView) override;
  // UIKit calls this when a letter of the index strip is touched; the returned section is the one
  // the table scrolls to.
  NSInteger sectionForSectionIndexTitle(UITableView& tableView, const std::string& title, NSInteger index) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  std::shared_ptr<LocalContactsController> self();
  void showNoAccess();
  void becameActive(const NSNotification& notification);

  std::vector<std::shared_ptr<ContactObject>> peopleArray_;
  std::vector<std::string> indexArray_;
  // A person is reached by two positions here, first the group and then the place within it.
  std::vector<std::vector<std::shared_ptr<ContactObject>>> indexArrayPeople_;
  std::shared_ptr<UITableView> tableView_;
  std::shared_ptr<UIView> viewSearch_;
  std::shared_ptr<UISearchBar> mySearchBar_;
  std::shared_ptr<UIView> noAccessPanel_;
  bool observing_ = false;
};
