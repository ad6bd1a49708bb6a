/*
 * Builds, lays out and fills the rows of a person's card: a label with its value, a phone number
 * with buttons, the enterprise tabs and the header panel. A cell makes its subviews once in
 * initWithFrame, places them in layoutSubviews, and takes new content through its setData or
 * setScollViewData. Cells are reused for other rows, so a fill also has to undo what the last one
 * left, such as a hidden button, an arrow or a running image load. Taps on phone buttons and tabs
 * leave through a weakly held delegate, while the avatar tap is handled inside the header cell.
 * Closures given to buttons and recognizers hold the cell weakly, because the cell owns those
 * views.
 */
#include "app/contacts/ContactDetailCells.h"

#include <nlohmann/json.hpp>

#include <cctype>

#include "app/contacts/VTContactManager.h"
#include "app/core/NSURL_extentsion.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/ValueFields.h"
#include "platform/services/ImageCache.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIWindow.h"

namespace {

using UIColor_HexRGB::hex;
// Dividing by 255.0 keeps the fraction: 17 becomes about 0.067, where an integer division would
// give 0.
UIColor rgb(int red, int green, int blue) { return UIColor(red / 255.0, green / 255.0, blue / 255.0, 1); }

using ValueFields::text;

// The first key of a row and its value as text; nothing for a row that is no dictionary or empty.
std::optional<std::pair<std::string, std::string>> firstEntry(const Value& row) {
  if (!row.is_object() || row.empty()) return std::nullopt;
  return std::make_pair(row.begin().key(), Utility::noneNullString(row.begin().value()));
}

CGFloat screenWidth() { return UIScreen::mainScreen().bounds().size.width; }

// "sex" as a number, -1 when missing. A text counts only when it is a number ("1", " 2 ", "-1"):
// the number reader would read "abc" as 0, the male mark.
long sexOf(const Value& person) {
  // Text is checked here before the number reader sees it; a value of another type goes straight
  // to the reader at the end.
  const Value* found = ValueFields::findMember(person, "sex");
  if (found && found->is_string()) {
    const std::string& raw = found->get_ref<const std::string&>();
    const auto begin = raw.find_first_not_of(" \t\r\n");
    const auto end = raw.find_last_not_of(" \t\r\n");
    // Blank text counts as missing, and the indexing below needs a real first character.
    if (begin == std::string::npos) return -1;
    // One sign may precede the digits. For "-1" the scan starts at 1 and ends at 2, past the last
    // character, so the text is accepted.
    std::size_t i = begin + (raw[begin] == '+' || raw[begin] == '-' ? 1 : 0);
    // Remembers where the digits should begin, so that a sign alone or "abc", where the scan does
    // not move, can be told from a number.
    const std::size_t digits = i;
    while (i <= end && std::isdigit(static_cast<unsigned char>(raw[i]))) ++i;
    if (i == digits) return -1;
    // A fraction is let through, so "1.0" passes as well as "1".
    if (i <= end && raw[i] == '.') {
      ++i;
      while (i <= end && std::isdigit(static_cast<unsigned char>(raw[i]))) ++i;
    }
    // Something is left after the number, as in "1a": the whole text is refused rather than read
    // as 1.
    if (i <= end) return -1;
  }
  return ValueFields::wholeNumber<long>(person, "sex", -1);
}

}  // namespace

// --- Label and value ----------------------------------------------------------------------------------

void ContactDetailCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  // The labels get no frame here; layoutSubviews places them once the real width is known.
  lblDes_ = UILabel::create();
  lblDes_->setFont(UIFont::systemFontOfSize(14));
  lblDes_->setTextColor(hex("8e8d92"));
  contentView()->addSubview(lblDes_);
  lblName_ = UILabel::create();
  lblName_->setFont(UIFont::systemFontOfSize(16));
  lblName_->setTextColor(hex("111111"));
  contentView()->addSubview(lblName_);
}

void ContactDetailCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect bounds = contentView()->bounds();
  // Margins of 20 on both sides: a cell 320 wide gives labels 280 wide. The caption takes 10 to 30
  // and the value 32 to 54 of the 64-point row.
  lblDes_->setFrame(CGRectMake(20, 10, bounds.size.width - 40, 20));
  lblName_->setFrame(CGRectMake(20, 32, bounds.size.width - 40, 22));
}

void ContactDetailCell::setData(const Value& row, bool isMine) {
  // A row without an entry leaves the cell as it is.
  const auto entry = firstEntry(row);
  if (!entry) return;
  const auto& [key, value] = *entry;
  // Maps the row's key to its caption. A key that is not listed ends the loop without touching the
  // labels, so the controller sends phone-book labels to PhoneCell instead.
  static const std::pair<const char*, const char*> kLabels[] = {
      {"name", "姓名"}, {"post", "职位"}, {"org", "部门"}, {"email", "邮箱"}, {"phone", "手机号"}};
  for (const auto& [known, label] : kLabels) {
    if (key != known) continue;
    lblDes_->setText(label);
    if (key == "org") {
      // A department path shows its last part: "A-B-C" gives "C", and a path without a dash is
      // shown whole.
      const auto dash = value.rfind('-');
      lblName_->setText(dash == std::string::npos ? value : value.substr(dash + 1));
      // The arrow marks a department row that can be opened; it is left off when isMine is set.
      setAccessoryType(isMine ? UITableViewCellAccessoryNone : UITableViewCellAccessoryDisclosureIndicator);
    } else {
      lblName_->setText(value);
      // Takes away the arrow that a department row may have left on this reused cell.
      setAccessoryType(UITableViewCellAccessoryNone);
    }
    return;
  }
}

// --- Phone --------------------------------------------------------------------------------------------

void PhoneCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  lblKey_ = UILabel::create();
  lblKey_->setFont(UIFont::systemFontOfSize(14));
  lblKey_->setTextColor(hex("8e8d92"));
  contentView()->addSubview(lblKey_);
  lblValue_ = UILabel::create();
  lblValue_->setFont(UIFont::systemFontOfSize(16));
  lblValue_->setTextColor(hex("111111"));
  contentView()->addSubview(lblValue_);
  // Needs a cell that a shared_ptr already owns, so this cannot run from a constructor. The button
  // closures take the weak pointer, since a strong one would make the cell keep itself alive
  // through its own buttons.
  const auto weak = std::weak_ptr<PhoneCell>(std::static_pointer_cast<PhoneCell>(shared_from_this()));
  btnMsg_ = UIButton::buttonWithType(UIButtonTypeCustom);
  btnMsg_->setImage(UIImage::imageNamed("contact_message"), UIControlStateNormal);
  btnMsg_->addAction([weak](UIControl&) { if (auto self = weak.lock()) self->msg_touchUpInside(); },
                     UIControlEventTouchUpInside);
  contentView()->addSubview(btnMsg_);
  btnCall_ = UIButton::buttonWithType(UIButtonTypeCustom);
  btnCall_->setImage(UIImage::imageNamed("contact_call"), UIControlStateNormal);
  btnCall_->addAction([weak](UIControl&) { if (auto self = weak.lock()) self->call_touchUpInside(); },
                      UIControlEventTouchUpInside);
  contentView()->addSubview(btnCall_);
}

void PhoneCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect bounds = contentView()->bounds();
  // Both buttons take the full row height as their touch area. In a cell 320 wide the call button
  // spans 260 to 304, the message button 210 to 254, and the labels stop at 190, clear of both.
  btnCall_->setFrame(CGRectMake(bounds.size.width - 60, 0, 44, bounds.size.height));
  btnMsg_->setFrame(CGRectMake(bounds.size.width - 110, 0, 44, bounds.size.height));
  lblKey_->setFrame(CGRectMake(20, 10, bounds.size.width - 150, 20));
  lblValue_->setFrame(CGRectMake(20, 32, bounds.size.width - 150, 22));
}

void PhoneCell::setData(const Value& row) {
  const auto entry = firstEntry(row);
  if (!entry) return;
  const auto& [key, value] = *entry;
  // The call button shows for whatever number the row holds.
  btnCall_->setHidden(false);
  if (key == "phone") {
    // Shown again explicitly, because a phone-book row may have hidden it on this reused cell.
    btnMsg_->setHidden(false);
    lblKey_->setText("手机号");
  } else {
    // Phone-book labels: only a mobile number takes messages.
    btnMsg_->setHidden(key != "手机" && key != "iPhone");
    // The key of a phone-book row is the book's own label, so it serves as the caption unchanged.
    lblKey_->setText(key);
  }
  lblValue_->setText(value);
}

void PhoneCell::msg_touchUpInside() {
  // The number is read back from the label, so the delegate gets it as displayed, separators
  // included, and has to strip it before dialing.
  if (auto delegate = delegate_.lock()) delegate->actionSendMsg(lblValue_->text());
}

void PhoneCell::call_touchUpInside() {
  if (auto delegate = delegate_.lock()) delegate->actionCall(lblValue_->text());
}

// --- Enterprise tabs ----------------------------------------------------------------------------------

void CorpHeaderCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  // Starts at the cell's initial size, so setScollViewData has a height to work with even before
  // the first layout pass.
  scrollTenants_ = UIScrollView::create(CGRectMake(0, 0, frame.size.width, frame.size.height));
  scrollTenants_->setShowsHorizontalScrollIndicator(false);
  contentView()->addSubview(scrollTenants_);
  setSelectionStyle(UITableViewCellSelectionStyleNone);
}

void CorpHeaderCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  scrollTenants_->setFrame(contentView()->bounds());
}

void CorpHeaderCell::setScollViewData(bool isLocalContact, const Value& tenants, long tenantIndex) {
  // A copy: each removal changes the list being walked.
  const std::vector<std::shared_ptr<UIView>> old = scrollTenants_->subviews();
  for (const auto& view : old) view->removeFromSuperview();
  // Tenants that are no array count as none and lead to the single label.
  const std::size_t count = tenants.is_array() ? tenants.size() : 0;
  const CGFloat height = scrollTenants_->frame().size.height;
  const UIFont font = UIFont::boldSystemFontOfSize(17);
  // With one enterprise or none there is nothing to switch between, so a plain label stands in for
  // the tabs.
  if (count < 2) {
    const CGFloat width = screenWidth() - 24;
    auto label = UILabel::create(CGRectMake(12, 0, width, height));
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(rgb(17, 17, 17));
    label->setFont(font);
    // A directory person without tenants, as before the server has answered, matches neither case
    // and gets a label without text.
    if (isLocalContact) {
      label->setText("个人信息");
    } else if (count == 1) {
      label->setText("企业信息（" + text(tenants[0], "org_name") + "）");
    }
    scrollTenants_->addSubview(label);
    // A content height of 0 leaves nothing to scroll vertically.
    scrollTenants_->setContentSize(CGSizeMake(width, 0));
    return;
  }
  // Running left edge of the next tab. Titles 60 and 80 wide give tabs at 15 and 100, and x ends
  // at 205, which becomes the content width with 25 points spare after the last tab.
  CGFloat x = 15;
  const auto weak = std::weak_ptr<CorpHeaderCell>(std::static_pointer_cast<CorpHeaderCell>(shared_from_this()));
  for (std::size_t i = 0; i < count; ++i) {
    const std::string title = text(tenants[i], "org_name");
    NSAttributeDictionary attributes;
    // Measured in the same bold font the button draws with, so the button is as wide as its title.
    attributes.font = font;
    const CGFloat width = NSStringDrawing::sizeWithAttributes(title, attributes).width;
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setBackgroundColor(UIColor::clearColor());
    button->titleLabel()->setFont(font);
    button->setTitleColor(rgb(163, 165, 168), UIControlStateNormal);
    button->setTitleColor(rgb(17, 17, 17), UIControlStateSelected);
    button->setTitle(title, UIControlStateNormal);
    button->setFrame(CGRectMake(x, 0, width, height));
    // The tag carries the index to the delegate: the third tab gets 1001, and actionTenantChange
    // takes 999 off again.
    button->setTag(999 + static_cast<long>(i));
    // Selection is set when the tabs are built; a tap changes it by way of the controller's table
    // reload, which builds them anew.
    button->setSelected(static_cast<long>(i) == tenantIndex);
    button->addAction(
        [weak](UIControl& sender) {
          if (auto self = weak.lock()) self->tenantClick(static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
    scrollTenants_->addSubview(button);
    x += width + 25;
  }
  scrollTenants_->setContentSize(CGSizeMake(x, 0));
}

void CorpHeaderCell::tenantClick(UIButton& button) {
  // Passes the tap on and changes nothing in the cell itself.
  if (auto delegate = delegate_.lock()) delegate->actionTenantChange(button);
}

// --- Header -------------------------------------------------------------------------------------------

void BasicInfoCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  setSelectionStyle(UITableViewCellSelectionStyleNone);
  setBackgroundColor(UIColor::clearColor());
  contentView()->setBackgroundColor(UIColor::clearColor());
  viewContent_ = UIView::create(CGRectMake(12, 12, frame.size.width - 24, frame.size.height - 24));
  viewContent_->setBackgroundColor(UIColor::whiteColor());
  contentView()->addSubview(viewContent_);
  lblName_ = UILabel::create();
  lblName_->setFont(UIFont::boldSystemFontOfSize(20));
  lblName_->setTextColor(hex("111111"));
  viewContent_->addSubview(lblName_);
  imageViewSex_ = UIImageView::create();
  viewContent_->addSubview(imageViewSex_);
  imageViewStar_ = UIImageView::createWithImage(UIImage::imageNamed("contact_star"));
  viewContent_->addSubview(imageViewStar_);
  lblCorpName_ = UILabel::create();
  lblCorpName_->setFont(UIFont::systemFontOfSize(14));
  lblCorpName_->setTextColor(hex("8e8d92"));
  viewContent_->addSubview(lblCorpName_);
  imageViewAvatar_ = UIImageView::create(CGRectMake(0, 0, 64, 64));
  imageViewAvatar_->setClipsToBounds(true);
  // Half of the 64-point side makes the picture a circle; the clipping set above is what cuts the
  // corners off.
  imageViewAvatar_->layer().setCornerRadius(32);
  viewContent_->addSubview(imageViewAvatar_);
  // Called by hand because the cell is built in code. It has to come last, as it styles the panel
  // and wires the avatar created above.
  awakeFromNib();
}

void BasicInfoCell::awakeFromNib() {
  UITableViewCell::awakeFromNib();
  CALayer& panel = viewContent_->layer();
  // The shadow falls outside the panel's bounds, and masking would cut it away.
  panel.setMasksToBounds(false);
  panel.setShadowColor(UIColor(0, 0, 0, 1));
  panel.setShadowOpacity(0.1);
  panel.setShadowOffset(CGSizeMake(0, 2));
  panel.setBorderColor(rgb(237, 238, 238));
  panel.setBorderWidth(1);
  panel.setCornerRadius(6);
  const auto weak = std::weak_ptr<BasicInfoCell>(std::static_pointer_cast<BasicInfoCell>(shared_from_this()));
  // An image view ignores touches by default, so without this the tap recognizer would not fire.
  imageViewAvatar_->setUserInteractionEnabled(true);
  imageViewAvatar_->addGestureRecognizer(UITapGestureRecognizer::create([weak](UIGestureRecognizer&) {
    if (auto self = weak.lock()) self->avatar_click();
  }));
}

void BasicInfoCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect bounds = contentView()->bounds();
  viewContent_->setFrame(CGRectMake(12, 12, bounds.size.width - 24, bounds.size.height - 24));
  const CGRect panel = viewContent_->bounds();
  imageViewAvatar_->setFrame(CGRectMake(panel.size.width - 84, 20, 64, 64));
  // Name, sex mark and star are not placed here: their positions depend on the text and are set in
  // setData.
  const CGRect line = lblCorpName_->frame();
  // An existing height is kept and 20 is the first default. In a panel 296 wide the label spans 20
  // to 192 and the avatar starts at 212, leaving a 20-point gap.
  lblCorpName_->setFrame(CGRectMake(20, 60, panel.size.width - 124, line.size.height > 0 ? line.size.height : 20));
}

// Fills the header from left to right: the name, then the sex mark, then the star, with a running
// right edge so that a missing mark leaves no gap. The avatar comes from the disk cache, the
// network or a drawing made from the name.
void BasicInfoCell::setData(const Value& person, bool isCollection) {
  const std::string name = text(person, "name");
  lblName_->setText(name);
  NSAttributeDictionary attributes;
  attributes.font = lblName_->font();
  const CGFloat measured = NSStringDrawing::boundingRectWithSize(name, CGSizeMake(kNSStringDrawingUnlimited, 28),
                                                                 NSStringDrawingUsesLineFragmentOrigin, attributes)
                               .size.width;
  lblName_->setFrame(CGRectMake(20, 20, measured + 5, 28));
  // With a name 60 wide the label ends at 85, the sex mark takes 90 to 106 and the star starts at
  // 111; without a sex mark the star starts at 90.
  CGFloat right = 20 + measured + 5;

  const long sex = sexOf(person);
  imageViewSex_->setHidden(sex == -1);
  if (sex != -1) {
    // 0 picks the male mark, and other values except the -1 handled above pick the female one.
    imageViewSex_->setImage(UIImage::imageNamed(sex == 0 ? "icon_contact_male" : "icon_contact_female"));
    imageViewSex_->setFrame(CGRectMake(right + 5, 20, 16, 28));
    right += 5 + 16;
  }
  imageViewStar_->setHidden(!isCollection);
  if (isCollection) imageViewStar_->setFrame(CGRectMake(right + 5, 20, 16, 28));

  const std::string avatar = text(person, "avatar");
  // Cleared first, so a reused cell does not zoom into the previous person's picture.
  avatarAddress_.clear();
  if (!avatar.empty()) {
    // An address that is no URL loads nothing and keeps the placeholder, as a failed load does.
    const std::string address = NSURL_extentsion::cfn_URLWithString(Value(avatar)).value_or("");
    avatarAddress_ = address;
    // The lookup asks for the picture at the pixel size of the avatar view, not at full size.
    const CGSize drawn = UIImageView_WebCache::drawnPixels(imageViewAvatar_->frame().size);
    if (auto cached = address.empty() ? nullptr : ImageCache::sharedImageCache().imageFromDiskCacheForKey(address, drawn)) {
      // A load still running for the previous person could otherwise finish later and replace this
      // picture.
      UIImageView_WebCache::cancelCurrentImageLoad(*imageViewAvatar_);
      imageViewAvatar_->setImage(cached);
    } else {
      UIImageView_WebCache::setImageWithURL(imageViewAvatar_, address, UIImage::imageNamed("avatar"));
    }
  } else {
    // The drawn avatar needs the same protection from an earlier load that is still under way.
    UIImageView_WebCache::cancelCurrentImageLoad(*imageViewAvatar_);
    imageViewAvatar_->setImage(VTContactManager::getHeaderImage(name, imageViewAvatar_->frame().size));
  }

  std::string corp = text(person, "org_name");
  // The organization's name comes first, and the tenant's name stands in when it is empty.
  if (corp.empty()) corp = text(person, "tenant_name");
  lblCorpName_->setText(corp);
}

void BasicInfoCell::avatar_click() {
  // Opens the current picture over the whole key window. Without a picture or a window the tap
  // does nothing.
  auto picture = imageViewAvatar_->image();
  auto window = UIApplication::sharedApplication().keyWindow();
  if (!picture || !window) return;
  // The picture over a black backdrop; a tap closes it.
  auto backdrop = UIView::create(window->bounds());
  backdrop->setBackgroundColor(UIColor(0, 0, 0, 1));
  auto large = UIImageView::createWithImage(picture);
  large->setContentMode(UIViewContentModeScaleAspectFit);
  large->setFrame(backdrop->bounds());
  backdrop->addSubview(large);
  // The row's picture is decoded for the row: the whole screen has its own, from the cache.
  if (!avatarAddress_.empty()) UIImageView_WebCache::setImageWithURL(large, avatarAddress_, picture);
  // The recognizer belongs to the backdrop, so a strong reference in its closure would keep the
  // backdrop alive after it closes.
  const auto weakBackdrop = std::weak_ptr<UIView>(backdrop);
  const auto weakSelf = std::weak_ptr<BasicInfoCell>(std::static_pointer_cast<BasicInfoCell>(shared_from_this()));
  backdrop->addGestureRecognizer(UITapGestureRecognizer::create([weakBackdrop, weakSelf](UIGestureRecognizer&) {
    // Closing takes the backdrop off the window and then drops the cell's reference. The two
    // checks are separate, so the picture still closes when the cell is already gone.
    if (auto shown = weakBackdrop.lock()) shown->removeFromSuperview();
    if (auto self = weakSelf.lock()) self->zoomedAvatar_.reset();
  }));
  window->addSubview(backdrop);
  zoomedAvatar_ = backdrop;
}
