/*
 * Builds one workbench tile, fills it from a JSON item and passes its taps on. Two picture views
 * lie on the same spot, one for icons loaded from an address and one for the local picture of the
 * more tile, and the setters choose which of them shows. The views are created in initWithFrame,
 * and the setters and touch handlers use them without a null check.
 */
#include "app/workbench/AppItemView.h"

#include <nlohmann/json.hpp>

#include "app/core/NSURL_extentsion.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITapGestureRecognizer.h"

namespace {

// Anything but an object is read as null, because value() throws on other JSON types.
std::string text(const Value& item, const char* key) {
  return Utility::noneNullString(item.is_object() ? item.value(key, Value()) : Value());
}

bool flag(const Value& item, const char* key) {
  return Utility::boolWithObject(item.is_object() ? item.value(key, Value()) : Value(), false);
}

// Clipping is what makes the corner radius cut the picture, and it also trims what aspect fill
// pushes outside the frame.
void styleIcon(UIImageView& icon) {
  icon.setContentMode(UIViewContentModeScaleAspectFill);
  icon.layer().setCornerRadius(AppItemView::kIconCornerRadius);
  icon.setClipsToBounds(true);
}

// An address that gives no URL is passed on as an empty string, together with the placeholder.
void loadIcon(const std::shared_ptr<UIImageView>& icon, const std::string& address) {
  const auto url = NSURL_extentsion::cfn_URLWithString(address);
  UIImageView_WebCache::setImageWithURL(icon, url.value_or(""), UIImage::imageNamed(AppItemView::kPlaceholder));
}

}  // namespace

void AppItemView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  setBackgroundColor(UIColor::clearColor());
  // shared_from_this() needs the tile to be owned by a shared_ptr already, so tiles are made
  // through create().
  auto self = std::static_pointer_cast<AppItemView>(shared_from_this());
  addGestureRecognizer(UITapGestureRecognizer::create(self, &AppItemView::itemTap));

  const CGFloat w = frame.size.width;
  // Centred across the tile: a width of 90 gives x = (90 - 45) / 2 = 22.5. The icon ends at y =
  // 65, 8 above the title.
  const CGRect iconFrame{{(w - kIconSide) / 2, 20}, {kIconSide, kIconSide}};
  iconImageView_ = UIImageView::create();
  iconImageView_->setFrame(iconFrame);
  styleIcon(*iconImageView_);
  addSubview(iconImageView_);

  iconImgViewAdd_ = UIImageView::create();
  iconImgViewAdd_->setFrame(iconFrame);
  styleIcon(*iconImgViewAdd_);
  iconImgViewAdd_->setHidden(true);
  addSubview(iconImgViewAdd_);

  titleLabel_ = UILabel::create();
  titleLabel_->setFrame({{0, 73}, {w, 20}});
  titleLabel_->setFont(UIFont::systemFontOfSize(14));
  titleLabel_->setTextColor(UIColor_HexRGB::colorFromHexRGB("4a494a"));
  titleLabel_->setTextAlignment(NSTextAlignmentCenter);
  titleLabel_->setBackgroundColor(UIColor::clearColor());
  addSubview(titleLabel_);
}

void AppItemView::itemTap(UITapGestureRecognizer& tap) {
  if (auto delegate = delegate_.lock()) delegate->appItemClick(tap, appItemType_, indexPath_);
}

void AppItemView::setPressed(bool pressed) {
  const double alpha = pressed ? 0.7 : 1.0;
  iconImageView_->setAlpha(alpha);
  iconImgViewAdd_->setAlpha(alpha);
  titleLabel_->setAlpha(alpha);
}

void AppItemView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  setPressed(true);
  UIView::touchesBegan(touches, event);
}

// Any movement ends the dimming, even while the finger is still on the tile.
void AppItemView::touchesMoved(const UITouchSet& touches, UIEvent* event) {
  setPressed(false);
  UIView::touchesMoved(touches, event);
}

// A touch that ends without the tap taking it (a second finger) must not leave the tile dimmed.
void AppItemView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  setPressed(false);
  UIView::touchesEnded(touches, event);
}

void AppItemView::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
  setPressed(false);
  UIView::touchesCancelled(touches, event);
}

// Cancels the running load before clearing the picture, so that a late answer cannot fill the
// empty tile. The local picture is left to the caller.
void AppItemView::showFiller() {
  iconImageView_->setHidden(true);
  titleLabel_->setHidden(true);
  UIImageView_WebCache::cancelCurrentImageLoad(*iconImageView_);
  iconImageView_->setImage(nullptr);
  titleLabel_->setText("");
}

void AppItemView::setOftenData(const Value& item) {
  if (flag(item, "null_cell")) {
    iconImgViewAdd_->setHidden(true);
    showFiller();
    return;
  }
  titleLabel_->setHidden(false);
  titleLabel_->setText(text(item, "module_name"));
  const std::string icon = text(item, "icon_url");
  // For the more tile icon_url is the name of a bundled picture, not an address, so it skips the
  // web loader.
  if (flag(item, "is_more_item")) {
    iconImageView_->setHidden(true);
    iconImgViewAdd_->setHidden(false);
    iconImgViewAdd_->setImage(UIImage::imageNamed(icon));
  } else {
    iconImgViewAdd_->setHidden(true);
    iconImageView_->setHidden(false);
    loadIcon(iconImageView_, icon);
  }
}

void AppItemView::setMineData(const Value& record) {
  if (flag(record, "null_cell")) {
    showFiller();  // the local picture is not the app tile's
    return;
  }
  // Undoes showFiller, which hides both views, in case the tile was a filler before.
  iconImageView_->setHidden(false);
  titleLabel_->setHidden(false);
  styleIcon(*iconImageView_);
  loadIcon(iconImageView_, text(record, "app_icon_url"));
  titleLabel_->setText(text(record, "app_name"));
}
