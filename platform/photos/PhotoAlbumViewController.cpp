/*
 * Shows the album as a grid of square tiles and hands the marked pictures, in the order they were
 * tapped, to a callback. assets_ and tiles_ run in parallel, a tile's index being its asset's
 * index, so a reload replaces both. marked_ holds assets instead of indices and therefore survives
 * a reload. Layout gives the tiles their frames and thumbnails, while refreshMarks() brings
 * numbers, borders and buttons in line with the state. done() and cancel() close the screen to
 * further input until resume() opens it again.
 */
#include "platform/photos/PhotoAlbumViewController.h"

#include <algorithm>
#include <string>

#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScrollView.h"

namespace {

constexpr double kBottomBarHeight = 44;
const UIColor kBlue = UIColor::colorWithRed(0x24 / 255.0, 0x9b / 255.0, 1, 1);

// A square tile of the picture, filled without distortion.
std::shared_ptr<UIImage> squareThumbnail(const PHAsset& asset, double side) {
  // The tile is drawn at scale 2, hence twice the side in pixels: a side of 90 asks for at most
  // 180. A picture that cannot be read gets a grey tile, so the grid keeps its order.
  auto picture = PHPhotoLibrary::requestImage(asset, static_cast<int>(side * 2));
  if (!picture) return UIImage::imageWithColor(UIColor::lightGrayColor(), {side, side});
  const CGSize size = picture->size();
  // A point over the side, so the resampled edge never leaves a dark seam in the opaque tile.
  const double scale = std::max((side + 1) / size.width, (side + 1) / size.height);
  // The larger of the two scales covers the square and the overhang is cut evenly on both sides.
  // For a side of 100 and a size of 200 × 150 the scale is 101 / 150, so about 134.7 × 101 is
  // drawn from (-17.3, -0.5).
  const double w = size.width * scale;
  const double h = size.height * scale;
  UIGraphicsBeginImageContextWithOptions({side, side}, true, 2);
  picture->drawInRect({{(side - w) / 2, (side - h) / 2}, {w, h}});
  auto tile = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return tile;
}

}  // namespace

std::shared_ptr<PhotoAlbumViewController> PhotoAlbumViewController::create(int maxCount, Picked picked,
                                                                            std::function<void()> cancelled) {
  auto controller = std::make_shared<PhotoAlbumViewController>();
  // A limit below 1 counts as 1, which also selects the mode where a single tap finishes.
  controller->maxCount_ = std::max(1, maxCount);
  controller->picked_ = std::move(picked);
  controller->cancelled_ = std::move(cancelled);
  return controller;
}

void PhotoAlbumViewController::viewDidLoad() {
  setTitle("相机胶卷");
  view()->setBackgroundColor(UIColor::whiteColor());
  // The bar button handlers hold the screen weakly, because the screen's own navigation item keeps
  // the buttons.
  std::weak_ptr<PhotoAlbumViewController> weak = std::static_pointer_cast<PhotoAlbumViewController>(sharedController());
  navigationItem().setRightBarButtonItem(UIBarButtonItem::createWithTitle("取消", UIBarButtonItemStylePlain, [weak](UIBarButtonItem&) {
    if (auto self = weak.lock()) self->cancel();
  }));
  // Tested once, when the view loads; a chooser installed later adds no button to this screen.
  if (PHPhotoLibrary::desktopFileChooser()) {
    navigationItem().setLeftBarButtonItem(UIBarButtonItem::createWithTitle("电脑图片", UIBarButtonItemStylePlain, [weak](UIBarButtonItem&) {
      if (auto self = weak.lock()) self->chooseFromDesktop();
    }));
  }

  grid_ = UIScrollView::create();
  grid_->setBackgroundColor(UIColor::whiteColor());
  view()->addSubview(grid_);
  emptyLabel_ = UILabel::create();
  emptyLabel_->setText("相册中没有照片");
  emptyLabel_->setTextAlignment(NSTextAlignmentCenter);
  emptyLabel_->setTextColor(UIColor::grayColor());
  emptyLabel_->setFont(UIFont::systemFontOfSize(15));
  view()->addSubview(emptyLabel_);

  // Picking a single picture needs no bar, as the first tap ends the screen. bottomBar_ and its
  // buttons then stay null, which layout and refreshMarks() test for.
  if (maxCount_ > 1) {
    bottomBar_ = UIView::create();
    bottomBar_->setBackgroundColor(UIColor::colorWithWhite(0.97, 1));
    originalButton_ = UIButton::create();
    originalButton_->setTitle("○ 原图", UIControlStateNormal);
    originalButton_->setTitle("● 原图", UIControlStateSelected);
    originalButton_->setTitleColor(UIColor::darkGrayColor(), UIControlStateNormal);
    originalButton_->setAccessibilityIdentifier("photo.original");
    originalButton_->addTarget(std::static_pointer_cast<PhotoAlbumViewController>(sharedController()),
                               &PhotoAlbumViewController::toggleOriginal, UIControlEventTouchUpInside);
    doneButton_ = UIButton::create();
    doneButton_->setTitleColor(kBlue, UIControlStateNormal);
    doneButton_->setTitleColor(UIColor::lightGrayColor(), UIControlStateDisabled);
    doneButton_->setAccessibilityIdentifier("photo.done");
    doneButton_->addTarget(std::static_pointer_cast<PhotoAlbumViewController>(sharedController()),
                           &PhotoAlbumViewController::done, UIControlEventTouchUpInside);
    bottomBar_->addSubview(originalButton_);
    bottomBar_->addSubview(doneButton_);
    view()->addSubview(bottomBar_);
  }
  // Comes last because building the tiles uses the grid and the empty label, and the marks use the
  // bar's buttons.
  reloadAssets();
}

void PhotoAlbumViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  // Pictures may have been added or removed while the screen was hidden; a changed count rebuilds
  // the grid.
  if (tiles_.size() != PHPhotoLibrary::fetchAssets().size()) reloadAssets();
}

void PhotoAlbumViewController::reloadAssets() {
  assets_ = PHPhotoLibrary::fetchAssets();
  // Marks of pictures that left the album go with them.
  marked_.erase(std::remove_if(marked_.begin(), marked_.end(),
                               [&](const PHAsset& asset) {
                                 // Assets compare by file name alone, so a mark stays on its
                                 // picture even when its position in the album changes.
                                 return std::find(assets_.begin(), assets_.end(), asset) == assets_.end();
                               }),
                marked_.end());
  if (isViewLoaded()) rebuildTiles();
}

void PhotoAlbumViewController::rebuildTiles() {
  for (auto& tile : tiles_) tile->removeFromSuperview();
  tiles_.clear();
  for (std::size_t i = 0; i < assets_.size(); ++i) {
    auto tile = UIButton::create();
    tile->setTag(static_cast<long>(i));
    tile->setAccessibilityIdentifier("photo." + std::to_string(i));
    tile->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    tile->titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
    std::weak_ptr<PhotoAlbumViewController> weak =
        std::static_pointer_cast<PhotoAlbumViewController>(sharedController());
    // The captured index stays right because a reload discards the old tiles and makes new ones
    // along with the new asset list.
    tile->addAction([weak, i](UIControl&) {
      if (auto self = weak.lock()) self->tapTile(i);
    }, UIControlEventTouchUpInside);
    grid_->addSubview(tile);
    tiles_.push_back(tile);
  }
  emptyLabel_->setHidden(!assets_.empty());
  // New tiles have neither frame nor thumbnail yet; the layout pass supplies both.
  view()->setNeedsLayout();
  refreshMarks();
}

void PhotoAlbumViewController::viewDidLayoutSubviews() {
  const CGRect bounds = view()->bounds();
  const double barHeight = bottomBar_ ? kBottomBarHeight : 0;
  grid_->setFrame({{0, 0}, {bounds.size.width, bounds.size.height - barHeight}});
  emptyLabel_->setFrame({{0, 80}, {bounds.size.width, 30}});
  // One gap more than there are columns, as both edges get one too. If there were 4 columns and a
  // spacing of 5, a width of 375 would give (375 - 25) / 4 = 87.5.
  const double side = (bounds.size.width - kSpacing * (kColumns + 1)) / kColumns;
  bool needImages = false;
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const double x = kSpacing + static_cast<double>(i % kColumns) * (side + kSpacing);
    const double y = kSpacing + static_cast<double>(i / kColumns) * (side + kSpacing);
    // Must be read before the new frame is set. A freshly made tile does not have this width yet
    // and so counts as resized.
    const bool resized = tiles_[i]->frame().size.width != side;
    tiles_[i]->setFrame({{x, y}, {side, side}});
    needImages = needImages || resized;
  }
  // Making thumbnails means reading and scaling the files, so it is left out when no tile changed
  // its width, for instance in a layout pass that only moves things.
  if (needImages && side > 0) {
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
      tiles_[i]->setBackgroundImage(squareThumbnail(assets_[i], side), UIControlStateNormal);
    }
  }
  // Rounds up so that a partly filled last row counts: with 4 columns, 9 tiles give (9 + 3) / 4 =
  // 3 rows.
  const std::size_t rows = (tiles_.size() + kColumns - 1) / kColumns;
  grid_->setContentSize({bounds.size.width, kSpacing + static_cast<double>(rows) * (side + kSpacing)});
  if (bottomBar_) {
    bottomBar_->setFrame({{0, bounds.size.height - barHeight}, {bounds.size.width, barHeight}});
    originalButton_->setFrame({{10, 0}, {90, barHeight}});
    doneButton_->setFrame({{bounds.size.width - 100, 0}, {90, barHeight}});
  }
}

void PhotoAlbumViewController::refreshMarks() {
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const auto it = std::find(marked_.begin(), marked_.end(), assets_[i]);
    const bool isMarked = it != marked_.end();
    // The number is the place in the tapping order, starting at 1. Removing the first of three
    // marks turns 2 and 3 into 1 and 2, which is why the whole grid is gone through after each
    // change.
    tiles_[i]->setTitle(isMarked ? std::to_string(it - marked_.begin() + 1) : "", UIControlStateNormal);
    tiles_[i]->layer().setBorderWidth(isMarked ? 3 : 0);
    tiles_[i]->layer().setBorderColor(kBlue);
  }
  if (doneButton_) {
    doneButton_->setTitle(marked_.empty() ? "完成" : "完成(" + std::to_string(marked_.size()) + ")",
                          UIControlStateNormal);
    // Mirrors the test in done(), which ignores a call without marks.
    doneButton_->setEnabled(!marked_.empty());
  }
  if (originalButton_) originalButton_->setSelected(original_);
}

void PhotoAlbumViewController::tapTile(std::size_t index) {
  if (finished_ || index >= assets_.size()) return;
  if (maxCount_ == 1) {
    // Replaces whatever was marked, so exactly one picture is handed over.
    marked_ = {assets_[index]};
    done();
    return;
  }
  const auto it = std::find(marked_.begin(), marked_.end(), assets_[index]);
  if (it != marked_.end()) {
    marked_.erase(it);
  } else if (static_cast<int>(marked_.size()) < maxCount_) {
    // Marks go to the end to keep the tapping order. Once the limit is reached, a tap on an
    // unmarked picture changes nothing.
    marked_.push_back(assets_[index]);
  }
  refreshMarks();
}

void PhotoAlbumViewController::done() {
  if (finished_ || marked_.empty()) return;
  // Set before the callback, which may call resume(); setting it afterwards would close the screen
  // again.
  finished_ = true;
  if (picked_) picked_(marked_, original_);
}

void PhotoAlbumViewController::cancel() {
  if (finished_) return;
  finished_ = true;
  if (cancelled_) cancelled_();
}

void PhotoAlbumViewController::resume() {
  // Makes the screen usable again after done() or cancel(). The marks are dropped, but the choice
  // of original size is kept.
  finished_ = false;
  marked_.clear();
  refreshMarks();
}

void PhotoAlbumViewController::toggleOriginal() {
  original_ = !original_;
  refreshMarks();
}

void PhotoAlbumViewController::chooseFromDesktop() {
  auto chooser = PHPhotoLibrary::desktopFileChooser();
  if (!chooser) return;
  std::weak_ptr<PhotoAlbumViewController> weak = std::static_pointer_cast<PhotoAlbumViewController>(sharedController());
  chooser([weak](std::vector<std::string> paths) {
    // The chooser may answer after the screen is gone. The files are imported into the album even
    // then; only the marking needs the screen.
    const auto added = PHPhotoLibrary::importFiles(paths);
    auto self = weak.lock();
    if (!self || added.empty()) return;
    // The new files must be in assets_ before they can be tapped by index.
    self->reloadAssets();
    // A chosen file is as good as a tapped tile: one picture picks at once, more are marked.
    for (const PHAsset& asset : added) {
      // The album is sorted by time and name, so the position has to be looked up. With a limit of
      // 1 the first file finishes the screen and finished_ makes tapTile ignore the rest; with a
      // higher limit, files beyond it stay in the album unmarked.
      const auto it = std::find(self->assets_.begin(), self->assets_.end(), asset);
      if (it != self->assets_.end()) self->tapTile(static_cast<std::size_t>(it - self->assets_.begin()));
    }
  });
}
