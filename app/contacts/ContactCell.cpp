/*
 * Fills the rows of the contact lists: directory and phone-book people, organisation entries and
 * the enterprise name, and colours the directory's search bar. One ContactCell serves several
 * kinds of row, so its views are all made once in initWithFrame and each setData method then shows
 * some and hides others. Rows are reused, which is why each of these methods sets the state it
 * depends on anew and stops a picture load left from the previous person. Whether a person is
 * chosen or already in the group is asked of VTContactManager at fill time and not stored in the
 * row.
 */
#include "app/contacts/ContactCell.h"

#include <nlohmann/json.hpp>

#include "app/contacts/ContactObjectManager.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/NSURL_extentsion.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/ValueFields.h"
#include "platform/services/ImageCache.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextField.h"

namespace {

constexpr CGFloat kCheckWidth = 50;

using UIColor_HexRGB::hex;

using ValueFields::text;

std::shared_ptr<UILabel> label(CGFloat size, const char* colour) {
  auto made = UILabel::create();
  made->setFont(UIFont::systemFontOfSize(size));
  made->setTextColor(hex(colour));
  return made;
}

}  // namespace

// --- Person row ---------------------------------------------------------------------------------------

std::shared_ptr<ContactCell> ContactCell::cellFromNibAtIndex(long index) {
  // Only 0 gives the title row; any other index gives a person row. The two carry different reuse
  // identifiers, so a title row is not handed out where a person row is asked for.
  const bool title = index == 0;
  auto cell = construct<ContactCell>(CGRectMake(0, 0, 320, title ? 50 : kPersonHeight), UITableViewCellStyleDefault,
                                     title ? kTitleIdentifier : kPersonIdentifier);
  cell->lblTitle_->setHidden(!title);
  cell->imgvCommon_->setHidden(title);
  return cell;
}

void ContactCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  lblTitle_ = label(14, "8e8d92");
  contentView()->addSubview(lblTitle_);
  // The top of 9 centres the picture in a person row, (54 - 36) / 2, the same place layoutSubviews
  // works out. The size must be set here already, because the fill methods read this frame to size
  // the drawn picture and may run before the first layout.
  imgvCommon_ = UIImageView::create(CGRectMake(15, 9, kAvatarSide, kAvatarSide));
  contentView()->addSubview(imgvCommon_);
  lblNameCommon_ = label(16, "333333");
  contentView()->addSubview(lblNameCommon_);
  lbl_local_value_ = label(16, "333333");
  // The two phone-book labels share the space of the directory name, so they stay hidden until
  // setDataPhoneContact swaps them in.
  lbl_local_value_->setHidden(true);
  contentView()->addSubview(lbl_local_value_);
  lbl_local_title_ = label(12, "999999");
  lbl_local_title_->setHidden(true);
  contentView()->addSubview(lbl_local_title_);
  btnCheck_ = UIButton::buttonWithType(UIButtonTypeCustom);
  btnCheck_->setImage(UIImage::imageNamed("contact_check_normal"), UIControlStateNormal);
  btnCheck_->setImage(UIImage::imageNamed("main_custom_check"), UIControlStateSelected);
  // The row takes the tap; the box only shows the state.
  btnCheck_->setUserInteractionEnabled(false);
  btnCheck_->setHidden(true);
  contentView()->addSubview(btnCheck_);
}

void ContactCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect bounds = contentView()->bounds();
  lblTitle_->setFrame(CGRectMake(15, 0, bounds.size.width - 30, bounds.size.height));
  imgvCommon_->setFrame(CGRectMake(15, (bounds.size.height - kAvatarSide) / 2, kAvatarSide, kAvatarSide));
  const CGFloat left = 15 + kAvatarSide + 12;
  // Text starts at 15 + 36 + 12 = 63. In a row 320 wide it is 320 - 63 - 15 = 242 points wide
  // without the check box and 320 - 63 - 50 = 207 with it.
  const CGFloat right = btnCheck_->isHidden() ? 15 : kCheckWidth;
  lblNameCommon_->setFrame(CGRectMake(left, 0, bounds.size.width - left - right, bounds.size.height));
  lbl_local_value_->setFrame(CGRectMake(left, 8, bounds.size.width - left - right, 22));
  lbl_local_title_->setFrame(CGRectMake(left, 30, bounds.size.width - left - right, 16));
  if (!btnCheck_->isHidden()) {
    // Placed from the screen's width and not the row's: on a screen 375 wide the box starts at
    // 325.
    btnCheck_->setFrame(CGRectMake(UIScreen::mainScreen().bounds().size.width - kCheckWidth, 0, kCheckWidth,
                                   bounds.size.height));
  }
}

// Shared first step of both directory fills. It always leaves the check box hidden, and a caller
// that wants it turns it on afterwards.
void ContactCell::showDirectoryPerson(const Value& person) {
  // A reused row may have shown a phone-book person or the check box before.
  lbl_local_value_->setHidden(true);
  lbl_local_title_->setHidden(true);
  lblNameCommon_->setHidden(false);
  btnCheck_->setHidden(true);
  // setDataCommonV2 may have put the grey image in the normal state, and this takes it back out.
  btnCheck_->setImage(UIImage::imageNamed("contact_check_normal"), UIControlStateNormal);

  const std::string name = text(person, "name");
  lblNameCommon_->setText(name);
  const std::string avatar = text(person, "avatar");
  if (!avatar.empty()) {
    imgvCommon_->setClipsToBounds(true);
    // Half the width of the square frame gives a circle: 18 for a side of 36.
    imgvCommon_->layer().setCornerRadius(imgvCommon_->frame().size.width / 2);
    // An address that is no URL loads nothing and keeps the placeholder, as a failed load does.
    UIImageView_WebCache::setImageWithURL(imgvCommon_, NSURL_extentsion::cfn_URLWithString(Value(avatar)).value_or(""),
                                          UIImage::imageNamed("avatar"));
    return;
  }
  // Without this, a load begun for the row's previous person could finish later and cover the
  // drawn picture.
  UIImageView_WebCache::cancelCurrentImageLoad(*imgvCommon_);
  ImageCache& cache = ImageCache::sharedImageCache();
  const CGSize size = imgvCommon_->frame().size;
  auto image = cache.imageFromMemoryCacheForKey(name);
  // The key is the name alone, so the cache may hold a picture drawn for another size. One 30
  // points wide fails this test against 36, is drawn again and replaces the stored one.
  if (!image || image->size().width != size.width || image->size().height != size.height) {
    image = VTContactManager::getHeaderImage(name, size);
    // Drawn again cheaply, so the memory tier is enough.
    cache.storeImage(image, name, false);
  }
  imgvCommon_->setImage(image);
}

void ContactCell::setDataCommon(const Value& person) {
  showDirectoryPerson(person.is_object() ? person : Value::object());
  // The name's width depends on whether the check box shows, which the fill may just have changed.
  setNeedsLayout();
}

void ContactCell::setDataCommonV2(const Value& person) {
  // Anything that is not an object, null included, becomes an empty object, so the field reads and
  // both manager queries below get an object.
  const Value record = person.is_object() ? person : Value::object();
  showDirectoryPerson(record);
  // Must follow showDirectoryPerson, which hides the box.
  btnCheck_->setHidden(false);
  VTContactManager& contacts = VTContactManager::sharedInstance();
  if (contacts.existedInGroup(record)) {
    btnCheck_->setImage(UIImage::imageNamed("main_custom_check_gray"), UIControlStateNormal);
    // The grey image belongs to the normal state only, so a box still selected from an earlier use
    // would show the ordinary check mark instead.
    btnCheck_->setSelected(false);
  } else {
    // Sets the state both ways, which also clears a selection left by the row's previous person.
    btnCheck_->setSelected(contacts.isChosen(record));
  }
  setNeedsLayout();
}

void ContactCell::setDataPhoneContact(const std::shared_ptr<ContactObject>& person) {
  // Only person_id is read from the object passed in; the name comes from the manager's current
  // record. A null person or an id no longer found leads to an empty name, not a failure.
  const auto current = person ? ContactObjectManager::sharedInstance().getContactObjectById(person->person_id) : nullptr;
  const std::string name = current ? text(current->dic, "name") : std::string();
  lblNameCommon_->setHidden(true);
  btnCheck_->setHidden(true);
  lbl_local_value_->setHidden(false);
  lbl_local_title_->setHidden(false);
  lbl_local_value_->setText(name);
  lbl_local_title_->setText("手机通讯录");
  UIImageView_WebCache::cancelCurrentImageLoad(*imgvCommon_);
  imgvCommon_->setImage(VTContactManager::getHeaderImage(name, imgvCommon_->frame().size));
  // A reused row may have shown the check box before; with it hidden the labels can take the wider
  // space.
  setNeedsLayout();
}

// --- Organisation rows --------------------------------------------------------------------------------

void NormalOrgCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  imageViewFlag_ = UIImageView::create();
  contentView()->addSubview(imageViewFlag_);
  lblName_ = label(16, "333333");
  contentView()->addSubview(lblName_);
  lblMyDep_ = label(14, "8e8d92");
  lblMyDep_->setTextAlignment(NSTextAlignmentRight);
  contentView()->addSubview(lblMyDep_);
  setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
}

void NormalOrgCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect bounds = contentView()->bounds();
  imageViewFlag_->setFrame(CGRectMake(15, (bounds.size.height - 32) / 2, 32, 32));
  lblName_->setFrame(CGRectMake(59, 0, 100, bounds.size.height));
  // The label starts at 160 and ends 5 points before the right edge: 155 wide in a row of 320. The
  // lower bound keeps the width from going negative in rows narrower than 165.
  lblMyDep_->setFrame(CGRectMake(160, 0, std::max<CGFloat>(0, bounds.size.width - 165), bounds.size.height));
}

void NormalOrgCell::setDataEnterprise(long index, const Value& tenant) {
  // Static because paths may refer to it after the conditional has been evaluated. It is not an
  // array, so a tenant without "org" fails the list test below and shows an empty department.
  static const Value kNoPaths;
  const Value* found = ValueFields::findMember(tenant, "org");
  const Value& paths = found ? *found : kNoPaths;
  if (index == 0) {
    imageViewFlag_->setImage(UIImage::imageNamed("icon_org_normal"));
    lblName_->setText("组织架构");
    lblMyDep_->setText("");
    // Entry 0 has a fixed title and needs no path, so it works even when the tenant has none. The
    // department is cleared above because a reused row may still show one.
    return;
  }
  imageViewFlag_->setImage(UIImage::imageNamed("icon_org_mine"));
  lblName_->setText("我的部门");
  // With three paths, indexes 1 and 2 name a department, while 3 or a negative index gives an
  // empty text. The sign is tested before the cast, which would make a negative index huge.
  const bool inList = paths.is_array() && index > 0 && static_cast<std::size_t>(index) < paths.size();
  const std::string name = inList ? VTContactManager::getDepartmentName(paths[static_cast<std::size_t>(index)], false) : "";
  const auto dash = name.rfind('-');
  // Keeps what follows the last dash: "A-B-C" shows as "C", and a name without a dash shows whole.
  lblMyDep_->setText(dash == std::string::npos ? name : name.substr(dash + 1));
}

void RootOrgCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  lblRootName_ = UILabel::create();
  lblRootName_->setFont(UIFont::boldSystemFontOfSize(17));
  lblRootName_->setTextColor(hex("111111"));
  contentView()->addSubview(lblRootName_);
  setSelectionStyle(UITableViewCellSelectionStyleNone);
}

void RootOrgCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect bounds = contentView()->bounds();
  lblRootName_->setFrame(CGRectMake(15, 0, bounds.size.width - 30, bounds.size.height));
}

void RootOrgCell::setData(const Value& tenant) {
  const Value* paths = ValueFields::findMember(tenant, "org");
  // Without a non-empty path list the label keeps the text it had. The check for an empty list
  // also has to precede the read of element 0 below.
  if (!paths || !paths->is_array() || paths->empty()) return;
  lblRootName_->setText(VTContactManager::getDepartmentName((*paths)[0], false));
}

// --- Search bar ---------------------------------------------------------------------------------------

void VantrelSearchBar::awakeFromNib() {
  UISearchBar::awakeFromNib();
  setTintColor(UIColor(1, 1, 1, 1));
  layer().setBorderColor(UIColor::whiteColor());
  layer().setBorderWidth(1.0);
  // Looks exactly two levels down, at the children of the bar's own subviews. A text field at
  // another depth keeps its background, and if none is found nothing happens.
  for (const auto& level : subviews()) {
    for (const auto& view : level->subviews()) {
      if (auto field = std::dynamic_pointer_cast<UITextField>(view)) {
        // Colour components run from 0 to 1, so the byte values are divided by 255.0; 237 becomes
        // about 0.93.
        field->setBackgroundColor(UIColor(237 / 255.0, 237 / 255.0, 238 / 255.0, 1.0));
      }
    }
  }
}
