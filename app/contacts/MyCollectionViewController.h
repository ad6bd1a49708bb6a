#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Contact.h"
#include "app/core/VTViewController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class ContactObject;
class NSNotification;
class UIImageView;
class UILabel;
class UITableView;

// Posted by the directory in add-to-friends mode with the picked person (a ContactObject of the
// phone book, or a directory person record) as object.
inline constexpr const char* kNotifyContactCollection = "contact_collection";
// Posted once a picked person arrived, so that the picking stack closes (no object).
inline constexpr const char* kNotifyBackback = "backback";
// Posted by the person card after it changed a server favourite / a phone-book favourite.
inline constexpr const char* kNotifyCollectionHandle = "collection_handle";
inline constexpr const char* kNotifyHandleCollectionLocal = "handle_collection_local";

// One friend of the list: a phone-book person collected on this device, or a directory person
// kept as a favourite on the app server.
struct FriendEntry {
  std::optional<Contact> local;
  Value record;  // the server's person record when `local` is empty
  const std::string& updateTime() const;
};

// "我的好友": the user's friends of both kinds, newest first, at most 30. Adds through the directory
// in add-to-friends mode, removes by swiping, opens the person card. Main thread.
class MyCollectionViewController final : public VTViewController,
                                         public UITableViewDataSource,
                                         public UITableViewDelegate {
 public:
  static constexpr const char* kStoryboard = "MyCollectionViewController";
  static constexpr std::size_t kLimit = 30;
  static std::shared_ptr<MyCollectionViewController> create() {
    return std::make_shared<MyCollectionViewController>();
  }
  static void registerStoryboard();
  ~MyCollectionViewController() override;

  bool isActionCollectionChooseContact() const { return isActionCollectionChooseContact_; }
  void setIsActionCollectionChooseContact(bool choose) { isActionCollectionChooseContact_ = choose; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void requestCollection();
  void processServerData();
  void refresh_table();
  void nullDataView();
  void addClick();
  void collection_finish(const NSNotification& notification);
  void requestAddCollection(const Value& person);
  void requestRemoveCollection(const Value& record);
  void updateTable();
  void alertViewDidClickBtn(long tag, SRAlertView& view) override;

  const std::vector<FriendEntry>& arr_collection() const { return arr_collection_; }
  const std::optional<Value>& arr_collection_server() const { return arr_collection_server_; }
  const std::shared_ptr<UITableView>& tblCollection() const { return tblCollection_; }
  const std::shared_ptr<UIView>& viewNull() const { return viewNull_; }
  const std::shared_ptr<UIImageView>& imgvArrow() const { return imgvArrow_; }
  const std::shared_ptr<UILabel>& lblTip() const { return lblTip_; }

  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  bool canEditRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool respondsToCommitEditingStyle() const override { return true; }
  void commitEditingStyle(UITableView& tableView, UITableViewCellEditingStyle style,
                          const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  enum class Mode { Browse, ImPicking, Choosing };
  Mode mode() const;
  std::shared_ptr<MyCollectionViewController> self();
  void rebuildFromNotification(const NSNotification&) { refresh_table(); }

  bool isActionCollectionChooseContact_ = false;
  std::vector<FriendEntry> arr_collection_;
  std::optional<Value> arr_collection_server_;
  std::shared_ptr<UITableView> tblCollection_;
  std::shared_ptr<UIView> viewNull_;
  std::shared_ptr<UIImageView> imgvNull_;
  std::shared_ptr<UIImageView> imgvArrow_;
  std::shared_ptr<UILabel> lblTip_;
};
