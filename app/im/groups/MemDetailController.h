#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/VTViewController.h"
#include "app/im/groups/MemberController.h"
#include "platform/foundation/Value.h"
#include "platform/services/im/IMGroup.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class UILabel;
class UITableView;

// Registers the discussion screens' storyboards once; openers call it before instantiating one.
void registerDiscussionStoryboards();

// A row of the chat information screen: a title and its value.
class MemDetailCell final : public UITableViewCell {
 public:
  static constexpr const char* kIdentifier = "MemDetailCell";
  static std::shared_ptr<MemDetailCell> create() {
    return construct<MemDetailCell>(CGRectMake(0, 0, 320, 44), UITableViewCellStyleDefault, kIdentifier);
  }
  using UITableViewCell::UITableViewCell;
  const std::shared_ptr<UILabel>& lblTitle() const { return lblTitle_; }
  const std::shared_ptr<UILabel>& lblValue() const { return lblValue_; }
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UILabel> lblTitle_;
  std::shared_ptr<UILabel> lblValue_;
};

// The information screen of one discussion group: the member grid as the table's header and, for
// the owner, the group's name, which opens the rename screen. The group is read from the IM server
// off the main thread every time it is needed.
class MemDetailController final : public VTViewController,
                                  public UITableViewDataSource,
                                  public UITableViewDelegate,
                                  public MemberVCDelegate {
 public:
  static constexpr const char* kStoryboard = "MemDetailController";
  static constexpr const char* kNameRow = "群聊名称";
  static std::shared_ptr<MemDetailController> create() { return std::make_shared<MemDetailController>(); }
  ~MemDetailController() override;

  void setDiscussionId(const std::string& id) { discussionId_ = id; }
  const std::string& discussionId() const { return discussionId_; }
  // The chat the rename tip goes into.
  void setChatVC(std::shared_ptr<UIViewController> chat) { chatVC_ = std::move(chat); }
  const std::shared_ptr<UIViewController>& chatVC() const { return chatVC_; }
  void setDicPlugin(const Value& plugin) { dicPlugin_ = plugin; }
  void setOptionalMember(const Value& members) { optionalMember_ = members; }
  void setOpenDetailWay(int way) { openDetailWay_ = way; }
  int openDetailWay() const { return openDetailWay_; }

  const std::optional<IMGroup>& group() const { return group_; }
  const std::shared_ptr<MemberController>& memberVC() const { return memberVC_; }
  const std::shared_ptr<UITableView>& tblMemDetail() const { return tblMemDetail_; }
  // The header's height for a group: rows of 4 tiles (5 above 375 points) of 115 points, and 20.
  static CGFloat headerHeight(std::size_t occupants, bool owner, CGFloat screenWidth);

  // Members were added or removed: read the group again and tell the app server its members.
  void groupMemberChanged();
  void getDiscussionInfo();

  void viewDidLoad() override;
  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  void addBtnClick(const Value& members) override;
  void delBtnClick(const Value& members) override;
  void avatarClick(const Value& tile) override;

 private:
  std::shared_ptr<MemDetailController> self();
  void applyGroup(const std::optional<IMGroup>& group);
  void initCreateData();
  void setTopViewFrame(const IMGroup& group);
  bool isOwner() const;
  void groupNameChanged(const NSNotification&);

  std::string discussionId_;
  std::shared_ptr<UIViewController> chatVC_;
  Value dicPlugin_;
  Value optionalMember_;
  int openDetailWay_ = 301;
  std::shared_ptr<UITableView> tblMemDetail_;
  std::shared_ptr<MemberController> memberVC_;
  std::optional<IMGroup> group_;
  std::vector<std::vector<std::string>> groupAll_;
};
