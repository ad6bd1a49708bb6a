/*
 * Fills a reusable table row for a search result or contact: round picture, title, an optional
 * second line and an optional check box. Both update calls go through one shared step that picks
 * the record's fields, sets the picture and colours the keyword matches; they differ in how they
 * then set the box. Layout runs afterwards and reads whether the box is hidden, so the box must be
 * set before layout is requested. The cell type is fixed at construction and decides whether a
 * second line exists. Since rows are reused, each update has to overwrite what the previous record
 * left behind.
 */
#include "app/search/VTContactListCell.h"

#include <nlohmann/json.hpp>

#include "app/contacts/VTContactManager.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/search/SearchHelper.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/services/ImageCache.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

// A missing key gives an empty string, so callers need only one test for "nothing to show".
std::string recordText(const Value& record, const char* key) {
  const auto it = record.find(key);
  return it == record.end() ? std::string() : Utility::noneNullString(*it);
}

double screenWidth() { return UIScreen::mainScreen().bounds().size.width; }

}  // namespace

// The unnamed flag is ignored: it has no effect on the row.
std::shared_ptr<VTContactListCell> VTContactListCell::initWithCellType(int cellType, bool,
                                                                       const std::string& reuseIdentifier) {
  return construct<VTContactListCell>(CGRectMake(0, 0, screenWidth(), kRowHeight), cellType, reuseIdentifier);
}

// Only the subtitle style has a detail label in UIKit, which is why each use of that label is
// guarded by cell type 1. The type is stored here because set-up and layout both read it.
VTContactListCell::VTContactListCell(int cellType, const std::string& reuseIdentifier)
    : UITableViewCell(cellType == 1 ? UITableViewCellStyleSubtitle : UITableViewCellStyleDefault, reuseIdentifier),
      cellType_(cellType) {}

void VTContactListCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  setBackgroundColor(UIColor::whiteColor());
  contentView()->setBackgroundColor(UIColor::clearColor());
  textLabel()->setFont(UIFont::systemFontOfSize(15));
  textLabel()->setTextColor(UIColor::blackColor());
  textLabel()->setHighlightedTextColor(UIColor::whiteColor());
  textLabel()->setBackgroundColor(UIColor::clearColor());
  if (cellType_ == 1) {
    detailTextLabel()->setFont(UIFont::systemFontOfSize(11));
    detailTextLabel()->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("868f9a")));
    detailTextLabel()->setHighlightedTextColor(UIColor::whiteColor());
    detailTextLabel()->setBackgroundColor(UIColor::clearColor());
  }
  // Half the side as radius, together with the clipping below, turns the square picture into a
  // circle; it relies on layout giving the view exactly that side.
  imageView()->layer().setCornerRadius(kAvatarSide / 2);
  imageView()->layer().setMasksToBounds(true);
  imageView()->setContentMode(UIViewContentModeScaleAspectFill);
  btnCheck_ = UIButton::buttonWithType(UIButtonTypeCustom);
  btnCheck_->setFrame(CGRectMake(screenWidth() - 50, 0, 50, kRowHeight));
  btnCheck_->setBackgroundColor(UIColor::clearColor());
  btnCheck_->setImage(UIImage::imageNamed("main_custom_uncheck"), UIControlStateNormal);
  btnCheck_->setImage(UIImage::imageNamed("main_custom_check"), UIControlStateSelected);
  // The row takes the tap, not the box.
  btnCheck_->setUserInteractionEnabled(false);
  btnCheck_->setHidden(true);
  contentView()->addSubview(btnCheck_);
}

// The base layout runs first because it places the labels, and the title's top and height are
// taken from its result; the frames set here then replace its own.
void VTContactListCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const double height = bounds().size.height;
  imageView()->setFrame(CGRectMake(15, (height - kAvatarSide) / 2, kAvatarSide, kAvatarSide));
  // The text starts at 60 and keeps 5 points free on the right: on a screen 320 wide that is 255
  // points, or 215 while the check box is shown.
  const double width = screenWidth() - 65 - (btnCheck_->isHidden() ? 0 : 40);
  if (cellType_ == 1) {
    const double detailHeight = 14;
    // Only the title's x is ours: the platform's top and height centre a title that has no detail line.
    const CGRect title = textLabel()->frame();
    textLabel()->setFrame(CGRectMake(60, title.origin.y, width, title.size.height));
    detailTextLabel()->setFrame(CGRectMake(60, height - detailHeight - 8, width, detailHeight));
  } else {
    textLabel()->setFrame(CGRectMake(60, 0, width, height));
  }
  btnCheck_->setFrame(CGRectMake(screenWidth() - 50, 0, 50, kRowHeight));
}

// Returns nothing when no part of the text is to be coloured, which tells the caller to set the
// plain text instead.
std::optional<NSAttributedString> VTContactListCell::attributeStringByPinyin(const std::string& text,
                                                                            const std::string& keyword) {
  const SearchHelper::Highlight highlight = SearchHelper::highlightRanges(text, keyword, screenWidth() - 65);
  if (highlight.ranges.empty()) return std::nullopt;
  // The ranges count from the start of the highlighted text, which may have been cut at the front,
  // so the line is built from that and not from the text passed in.
  NSMutableAttributedString line(highlight.text);
  NSAttributeDictionary blue;
  blue.foregroundColor = UIColor_HexRGB::colorFromHexRGB(Value("5e97f6"));
  for (const NSRange& range : highlight.ranges) line.addAttributes(blue, range);
  return NSAttributedString(line);
}

// Returns false for a record that is not a dictionary and leaves the row untouched, so the callers
// stop there too. A server message uses other keys than the rest, and a local message shares the
// contact keys but gets the message placeholder.
bool VTContactListCell::show(const Value& record, const std::string& keyword, const std::string& groupId,
                             const std::string& type) {
  if (!record.is_object()) return false;
  const bool serverMessage = type == "server_message";
  const bool message = serverMessage || groupId == SearchHelper::kMessageGroup;
  const std::string title = recordText(record, serverMessage ? "title" : "name");
  std::string detail = recordText(record, serverMessage ? "description" : "dept");
  // The cut comes before the keyword search, so a match beyond the first 100 UTF-16 units is not
  // coloured. Server descriptions are passed on whole.
  if (!serverMessage && NSStringUtf16::length(detail) > 100) detail = NSStringUtf16::substringToIndex(detail, 100);
  std::string picture = serverMessage ? recordText(record, "icon") : recordText(record, "avatar");
  if (serverMessage && picture.empty()) picture = recordText(record, "app_logo_url");

  if (!picture.empty()) {
    UIImageView_WebCache::setImageWithURL(imageView(), picture,
                                          UIImage::imageNamed(message ? "webapp_icon" : "avatar"), nullptr,
                                          CGSizeMake(kAvatarSide, kAvatarSide));
  } else if (message) {
    // The row may still be loading a picture for its previous record; without the cancel, that
    // picture could arrive late and replace this one.
    UIImageView_WebCache::cancelCurrentImageLoad(*imageView());
    imageView()->setImage(UIImage::imageNamed("webapp_icon"));
  } else {
    UIImageView_WebCache::cancelCurrentImageLoad(*imageView());
    // Default avatars are drawn once per name and kept in memory.
    ImageCache& cache = ImageCache::sharedImageCache();
    // The title is the key, so people with the same name share one drawn picture. A null drawing
    // is not stored, and the next row with that name tries again.
    std::shared_ptr<UIImage> avatar = cache.imageFromMemoryCacheForKey(title);
    if (!avatar) {
      avatar = VTContactManager::getHeaderImage(title, CGSizeMake(kAvatarSide, kAvatarSide));
      if (avatar) cache.storeImage(avatar, Data(), title, false);
    }
    imageView()->setImage(avatar);
  }

  auto setLine = [&](const std::shared_ptr<UILabel>& label, const std::string& text) {
    const std::optional<NSAttributedString> highlighted =
        keyword.empty() ? std::nullopt : attributeStringByPinyin(text, keyword);
    if (highlighted) {
      // The form not in use is emptied first and the wanted one set last, because in UIKit both
      // describe the same label content and the later call wins.
      label->setText("");
      label->setAttributedText(*highlighted);
    } else {
      label->setAttributedText(NSAttributedString());
      label->setText(text);
    }
  };
  setLine(textLabel(), title);
  if (cellType_ == 1) setLine(detailTextLabel(), detail);
  return true;
}

void VTContactListCell::updateCellWithContact(const Value& record, const std::string& keyword,
                                              const std::string& groupId, const std::string& type) {
  if (!show(record, keyword, groupId, type)) return;
  // A reused row may still show the box from a selection list; hiding it also gives the text its
  // full width at the next layout.
  btnCheck_->setHidden(true);
  setNeedsLayout();
}

void VTContactListCell::updateCellWithContactV2(const Value& record, const std::string& keyword,
                                                const std::string& groupId, const std::string& type) {
  if (!show(record, keyword, groupId, type)) return;
  VTContactManager& contacts = VTContactManager::sharedInstance();
  btnCheck_->setHidden(false);
  if (contacts.existedInGroup(record)) {
    // Members already in the group show the grey mark, which is set as the normal image, so the
    // button must not be selected or the selected image would cover it.
    btnCheck_->setSelected(false);
    btnCheck_->setImage(UIImage::imageNamed("main_custom_check_gray"), UIControlStateNormal);
  } else {
    // Puts back the empty box, since a reused row may still carry the grey mark as its normal
    // image.
    btnCheck_->setImage(UIImage::imageNamed("main_custom_uncheck"), UIControlStateNormal);
    btnCheck_->setSelected(contacts.isChosen(record));
  }
  setNeedsLayout();
}
