/*
 * Shows a group's people as a grid of round pictures with names, followed by an add tile and, for
 * the owner, a delete tile. The group arrives from the controller's own read or from
 * setGroupMemberInfo; both lead to build(), which fills the member list, and refreshCollection(),
 * which derives the displayed list from it. Keeping the two lists apart means the delegate
 * receives people and not the action tiles. Taps are sorted by tile kind and passed to the
 * delegate, which opens the screens.
 */
#include "app/im/groups/MemberController.h"

#include <nlohmann/json.hpp>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/UtilityKeys.h"
#include "app/core/Utility.h"
#include "app/im/groups/DiscussionCells.h"
#include "app/im/groups/DiscussionGroups.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UICollectionViewFlowLayout.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIStoryboard.h"

namespace {

// The add and delete tiles say so in a key of their own: a member may well be called "add".
constexpr const char* kTileKey = "tile";

// The kind is stored twice, but only the tile key decides. A member whose id equals a tile's kind
// has no such key and stays a member.
Value tile(const char* kind) { return {{"imUserId", kind}, {"name", ""}, {"avatar", ""}, {kTileKey, kind}}; }

// Gives "" for a member, because the records made in build() carry the IM id alone.
std::string tileKind(const Value& record) {
  return record.is_object() ? Utility::noneNullString(record.value(kTileKey, Value())) : std::string();
}

}  // namespace

void MemberCell::initWithFrame(const CGRect& frame) {
  UICollectionViewCell::initWithFrame(frame);
  img_avatar_ = UIImageView::create(CGRectMake(0, 0, 60, 60));
  contentView()->addSubview(img_avatar_);
  lbl_name_ = UILabel::create(CGRectMake(0, 66, 60, 20));
  lbl_name_->setFont(UIFont::systemFontOfSize(13));
  lbl_name_->setTextAlignment(NSTextAlignmentCenter);
  lbl_name_->setTextColor(UIColor_HexRGB::colorFromHexRGB("333333"));
  lbl_name_->setLineBreakMode(NSLineBreakByTruncatingMiddle);
  contentView()->addSubview(lbl_name_);
}

void MemberCell::layoutSubviews() {
  UICollectionViewCell::layoutSubviews();
  img_avatar_->setFrame(CGRectMake(0, 0, 60, 60));
  lbl_name_->setFrame(CGRectMake(0, 66, 60, 20));
}

// Cells are reused, so each branch sets the corner, the clipping, the picture and the name afresh.
// Otherwise an action tile could keep a member's round mask or name.
void MemberCell::setData(const Value& record) {
  const std::string kind = tileKind(record);
  if (kind == MemberController::kAddTile || kind == MemberController::kDelTile) {
    img_avatar_->layer().setCornerRadius(0);
    img_avatar_->layer().setMasksToBounds(false);
    img_avatar_->setImage(UIImage::imageNamed(kind == MemberController::kAddTile ? "add_members" : "delete_members"));
    lbl_name_->setText("");
    return;
  }
  // Half the picture's 60 points, which together with the clipping makes it a circle.
  img_avatar_->layer().setCornerRadius(30);
  img_avatar_->layer().setMasksToBounds(true);
  showImUser(img_avatar_, *lbl_name_, Utility::noneNullString(record.value("imUserId", Value())), "im_user_default_120");
}

void MemberController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return MemberController::create(); });
}

MemberController::~MemberController() { NSNotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<MemberController> MemberController::self() {
  return std::static_pointer_cast<MemberController>(sharedController());
}

bool MemberController::isAddTile(const Value& tile) { return tileKind(tile) == kAddTile; }
bool MemberController::isDelTile(const Value& tile) { return tileKind(tile) == kDelTile; }

void MemberController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitle("聊天信息");
  view()->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB("ebebeb"));
  auto layout = UICollectionViewFlowLayout::create();
  // MemDetailController::headerHeight counts on these numbers: 110 plus the spacing of 5 for each
  // row, and the top inset of 20.
  layout->setItemSize(CGSizeMake(60, 110));
  layout->setMinimumLineSpacing(5);
  layout->setSectionInset({20, 20, 0, 20});
  cv_member_ = UICollectionView::create(view()->bounds(), layout);
  cv_member_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  cv_member_->setBackgroundColor(UIColor::clearColor());
  // The grid sits in the header of a table that scrolls itself, so its frame must be tall enough
  // for all rows.
  cv_member_->setScrollEnabled(false);
  cv_member_->registerClass<MemberCell>(MemberCell::kIdentifier);
  auto me = self();
  cv_member_->setDataSource(std::weak_ptr<UICollectionViewDataSource>(me));
  cv_member_->setDelegate(std::weak_ptr<UICollectionViewDelegate>(me));
  view()->addSubview(cv_member_);
  // Starts as an empty array rather than null, so a tap before the first read still hands the
  // delegate a list.
  arr_current_member_ = Value::array();
  getDiscussionInfo();
  NSNotificationCenter::defaultCenter().addObserver(me, &MemberController::refreshMemberCollection,
                                                    kNotifyImUserInfoChanged);
}

// The id is read here, so setDiscussionId must be called before the view loads. The task keeps the
// controller alive until build() has run on the main queue.
void MemberController::getDiscussionInfo() {
  auto me = self();
  const std::string id = discussionId_;
  dispatch_async_global([me, id] {
    auto group = DiscussionGroups::getGroupServerById(id);
    dispatch_async_main([me, group] { me->build(group); });
  });
}

// A failed read by the owning screen leaves the present grid alone. The controller's own read goes
// straight to build(), where no group empties the list down to the add tile.
void MemberController::setGroupMemberInfo(const std::optional<IMGroup>& group) {
  if (group) build(group);
}

// The creator is set before refreshCollection(), which uses it to decide on the delete tile.
void MemberController::build(const std::optional<IMGroup>& group) {
  creatorId_ = group ? group->owner : std::string();
  arr_current_member_ = Value::array();
  if (group) {
    for (const std::string& name : DiscussionGroups::occupants(*group)) arr_current_member_.push_back({{"imUserId", name}});
  }
  refreshCollection();
}

void MemberController::refreshCollection() {
  // Works on a copy, so the tiles never enter arr_current_member_. Three people give 4 items, or 5
  // for the owner, the same count headerHeight makes.
  arrCollection_ = arr_current_member_;
  arrCollection_.push_back(tile(kAddTile));
  // An empty creator is ruled out first, since the current name is "" as well while IM is not
  // usable.
  if (!creatorId_.empty() && creatorId_ == DiscussionGroups::getCurrentUsername()) arrCollection_.push_back(tile(kDelTile));
  // A group may be handed in before viewDidLoad has created the collection view; the list is then
  // kept and shown later.
  if (cv_member_) cv_member_->reloadData();
}

// Only the user details changed, not the membership, so redrawing is enough: setData looks each
// person up again through showImUser.
void MemberController::refreshMemberCollection(const NSNotification&) {
  if (cv_member_) cv_member_->reloadData();
}

NSInteger MemberController::numberOfItemsInSection(UICollectionView&, NSInteger) {
  return static_cast<NSInteger>(arrCollection_.size());
}

std::shared_ptr<UICollectionViewCell> MemberController::cellForItemAtIndexPath(UICollectionView& view,
                                                                               const NSIndexPath& indexPath) {
  auto cell = std::static_pointer_cast<MemberCell>(view.dequeueReusableCellWithReuseIdentifier(MemberCell::kIdentifier, indexPath));
  cell->setData(arrCollection_.at(static_cast<std::size_t>(indexPath.item())));
  return cell;
}

void MemberController::didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) {
  const std::size_t index = static_cast<std::size_t>(indexPath.item());
  if (index >= arrCollection_.size()) return;
  // A copy, which stays valid even if the delegate's reaction rebuilds arrCollection_.
  const Value record = arrCollection_[index];
  // The delegate is held weakly, so a tap after the owning screen has gone does nothing.
  auto delegate = delegate_.lock();
  if (!delegate) return;
  if (isAddTile(record)) {
    delegate->addBtnClick(arr_current_member_);
  } else if (isDelTile(record)) {
    // Leaves the creator out of the people offered for removal: with creator "a" and people "a",
    // "b", "c", the delegate gets "b" and "c".
    Value others = Value::array();
    for (const Value& member : arr_current_member_) {
      if (Utility::noneNullString(member.value("imUserId", Value())) != creatorId_) others.push_back(member);
    }
    delegate->delBtnClick(others);
  } else {
    delegate->avatarClick(record);
  }
}
