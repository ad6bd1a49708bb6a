#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/foundation/Value.h"
#include "platform/services/im/IMGroup.h"
#include "platform/uikit/UICollectionViewCell.h"
#include "platform/uikit/UICollectionViewDataSource.h"
#include "platform/uikit/UICollectionViewDelegate.h"

class UICollectionView;
class UIImageView;
class UILabel;

// What the member grid reports to the screen it sits on.
class MemberVCDelegate {
 public:
  virtual ~MemberVCDelegate() = default;
  // The current members, owner first, each {"imUserId"}.
  virtual void addBtnClick(const Value& members) = 0;
  // The members without the owner.
  virtual void delBtnClick(const Value& members) = 0;
  // The tapped member's tile.
  virtual void avatarClick(const Value& tile) = 0;
};

// One tile: a member's picture and name, or the add or delete tile.
class MemberCell final : public UICollectionViewCell {
 public:
  static constexpr const char* kIdentifier = "MemberCell";
  static std::shared_ptr<MemberCell> create() { return construct<MemberCell>(CGRectMake(0, 0, 60, 110)); }
  const std::shared_ptr<UIImageView>& img_avatar() const { return img_avatar_; }
  const std::shared_ptr<UILabel>& lbl_name() const { return lbl_name_; }
  void setData(const Value& tile);
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UIImageView> img_avatar_;
  std::shared_ptr<UILabel> lbl_name_;
};

// The members of one discussion group as a grid: one tile per member (the owner first), then the
// add tile and, for the owner, the delete tile. Used as the chat information screen's header.
class MemberController final : public VTViewController,
                               public UICollectionViewDataSource,
                               public UICollectionViewDelegate {
 public:
  static constexpr const char* kStoryboard = "MemberVC";
  static constexpr const char* kAddTile = "add";
  static constexpr const char* kDelTile = "del";
  static std::shared_ptr<MemberController> create() { return std::make_shared<MemberController>(); }
  static void registerStoryboard();
  ~MemberController() override;

  void setDiscussionId(const std::string& id) { discussionId_ = id; }
  const std::string& discussionId() const { return discussionId_; }
  void setOptionalMember(const Value& members) { optionalMember_ = members; }
  void setMembervc_delegate(std::weak_ptr<MemberVCDelegate> delegate) { delegate_ = std::move(delegate); }

  // Rebuilds the tiles from a group read by the opener; none is ignored.
  void setGroupMemberInfo(const std::optional<IMGroup>& group);
  // Reads the group itself, off the main thread.
  void getDiscussionInfo();

  const Value& arr_current_member() const { return arr_current_member_; }
  const Value& arrCollection() const { return arrCollection_; }
  const std::string& creatorId() const { return creatorId_; }
  const std::shared_ptr<UICollectionView>& cv_member() const { return cv_member_; }
  // The tile's picture for a record; "add" and "del" are tiles only when they are the tiles.
  static bool isAddTile(const Value& tile);
  static bool isDelTile(const Value& tile);

  void viewDidLoad() override;
  NSInteger numberOfItemsInSection(UICollectionView& view, NSInteger section) override;
  std::shared_ptr<UICollectionViewCell> cellForItemAtIndexPath(UICollectionView& view,
                                                               const NSIndexPath& indexPath) override;
  void didSelectItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) override;

 private:
  void build(const std::optional<IMGroup>& group);
  void refreshCollection();
  void refreshMemberCollection(const NSNotification&);
  std::shared_ptr<MemberController> self();

  std::string discussionId_;
  Value optionalMember_;
  std::weak_ptr<MemberVCDelegate> delegate_;
  Value arr_current_member_ = Value::array();
  Value arrCollection_ = Value::array();
  std::string creatorId_;
  std::shared_ptr<UICollectionView> cv_member_;
};
