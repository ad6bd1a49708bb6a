#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/CGGeometry.h"

class ContactObject;
class NSNotification;
class UITableView;
class UITableViewCell;
class VTViewController;

// Posted once a person was recorded as a recent contact on the app server (no object).
inline constexpr const char* kNotifyAddFavoriteServer = "add_favorite_server";
// Posted when a phone-book person was contacted; object: that person (ContactObject).
inline constexpr const char* kNotifyAddFavoriteLocal = "add_favorite_local";

// One recent contact: a directory person record, or a phone-book person with the time it was last
// used.
struct RecentEntry {
  Value record;
  std::shared_ptr<ContactObject> local;
  std::string updateTime() const;
};

// The recent contacts section of the contacts root screen: the people the server records as the
// user's recent contacts merged with the phone-book people contacted from this device, newest first,
// at most 30, kept in the user's favourites file. Each root screen has its own list; the section's
// rows, taps and swipes are handled here, the table is the host's. Main thread.
class RecentContactsList final : public std::enable_shared_from_this<RecentContactsList> {
 public:
  enum class Mode { Browse, Pick, ImPicking, AddFriend };
  static constexpr std::size_t kLimit = 30;
  static constexpr CGFloat kTitleHeight = 50;
  static constexpr CGFloat kRowHeight = 54;

  // The list of the store (phone-book people left out while picking), observing the notifications
  // that change it.
  static std::shared_ptr<RecentContactsList> create(const std::shared_ptr<VTViewController>& host, Mode mode);
  ~RecentContactsList();

  // Called after the rows changed, so that the host reloads its table.
  void setOnReload(std::function<void()> reload) { onReload_ = std::move(reload); }
  // Called whenever a request ends (the host's pull-to-refresh stops).
  void setOnEndRefreshing(std::function<void()> end) { onEndRefreshing_ = std::move(end); }
  // The section's index in the host's table now (for row deletions).
  void setSection(std::function<NSInteger()> section) { section_ = std::move(section); }

  void requestFavorite();
  void processServerData();
  void mergeFavoriteData();
  // A phone-book person was contacted: it moves to the top with the time of now.
  void addLocal(const std::shared_ptr<ContactObject>& person);

  const std::vector<RecentEntry>& entries() const { return entries_; }
  const Value& serverList() const { return serverList_; }

  // The section: no rows while empty, else the title row and one row per entry.
  NSInteger numberOfRows() const;
  CGFloat heightForRow(NSInteger row) const;
  std::shared_ptr<UITableViewCell> cellForRow(UITableView& tableView, NSInteger row);
  void didSelectRow(NSInteger row);
  bool canEditRow(NSInteger row) const;
  void commitDelete(UITableView& tableView, NSInteger row);

 private:
  RecentContactsList(std::weak_ptr<VTViewController> host, Mode mode);
  void observe();
  void save();
  void reload();
  void endRefreshing();
  void removeRows(UITableView* tableView, std::size_t index);
  bool picking() const { return mode_ == Mode::Pick || mode_ == Mode::ImPicking; }

  std::weak_ptr<VTViewController> host_;
  Mode mode_;
  std::function<NSInteger()> section_;
  bool merging_ = false;
  std::vector<RecentEntry> entries_;
  Value serverList_ = Value::array();
  std::function<void()> onReload_;
  std::function<void()> onEndRefreshing_;
};
