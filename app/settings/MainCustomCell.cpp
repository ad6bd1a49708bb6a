/*
 * Builds and fills one row of the start-page list. initWithFrame creates the picture, title and
 * tick once, setData refills the picture and title whenever the row is reused, and layoutSubviews
 * positions all three from the current width and the reuse identifier. The tick's selected state
 * is not set here; the table's data source sets it after setData.
 */
#include "app/settings/MainCustomCell.h"

#include <nlohmann/json.hpp>

#include "app/core/Utility.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {
constexpr CGFloat kCustomMargin = 15;
constexpr CGFloat kIndent = 30;
constexpr CGFloat kIconSide = 25;
constexpr CGFloat kCheckSide = 22;
// Half of kIconSide, so a clipped app picture becomes a circle; change the two together.
constexpr CGFloat kAppIconRadius = 12.5;
constexpr const char* kAppPlaceholder = "webapp_icon";
constexpr const char* kOftenUsedCode = "200101";
}  // namespace

void MainCustomCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  imgV_flag_ = UIImageView::create();
  contentView()->addSubview(imgV_flag_);
  lbl_title_ = UILabel::create();
  lbl_title_->setFont(UIFont::systemFontOfSize(16));
  contentView()->addSubview(lbl_title_);
  btn_check_ = UIButton::buttonWithType(UIButtonTypeCustom);
  btn_check_->setImage(UIImage::imageNamed("main_custom_check"), UIControlStateSelected);
  btn_check_->setUserInteractionEnabled(false);  // the row's tap chooses
  contentView()->addSubview(btn_check_);
}

// The indent comes from the reuse identifier, not from the entry, so the caller must dequeue the
// identifier that fits the entry's level. In an indented row 320 wide, left is 45, the title
// starts at 80 and is 188 wide, and the tick starts at 283, 15 past the title's end.
void MainCustomCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect area = contentView()->bounds();
  const CGFloat left = kCustomMargin + (reuseIdentifier() == kTopIdentifier ? 0 : kIndent);
  imgV_flag_->setFrame({{left, (area.size.height - kIconSide) / 2}, {kIconSide, kIconSide}});
  btn_check_->setFrame(
      {{area.size.width - kCustomMargin - kCheckSide, (area.size.height - kCheckSide) / 2}, {kCheckSide, kCheckSide}});
  const CGFloat titleLeft = left + kIconSide + 10;
  lbl_title_->setFrame({{titleLeft, 0}, {area.size.width - titleLeft - 2 * kCustomMargin - kCheckSide, area.size.height}});
}

void MainCustomCell::setData(const Value& entry) {
  // value() throws on anything but an object, hence the check; a missing key is read as null.
  const auto field = [&entry](const char* key) {
    return Utility::noneNullString(entry.is_object() ? entry.value(key, Value()) : Value());
  };
  const std::string image = field("image");
  // These rows name a bundled picture, the others give a URL. A recycled cell may still be loading
  // an app's picture, so that load is cancelled and the rounding undone first; otherwise the late
  // picture could replace the bundled one.
  if (field("level") == "0" || field("code") == kOftenUsedCode) {
    UIImageView_WebCache::cancelCurrentImageLoad(*imgV_flag_);
    imgV_flag_->layer().setCornerRadius(0);
    imgV_flag_->setClipsToBounds(false);
    imgV_flag_->setImage(UIImage::imageNamed(image));
  } else {
    imgV_flag_->setClipsToBounds(true);
    imgV_flag_->layer().setCornerRadius(kAppIconRadius);
    UIImageView_WebCache::setImageWithURL(imgV_flag_, image, UIImage::imageNamed(kAppPlaceholder));
  }
  lbl_title_->setText(field("name"));
}
