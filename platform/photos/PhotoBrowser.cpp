/*
 * Shows a delegate's pictures one at a time, or all together as a grid of square tiles. The
 * delegate is asked again on each change, so the browser itself keeps just an index and no list of
 * pictures. Moves go through setCurrentPhotoIndex, which bounds the index and then lets
 * showCurrent set the title, buttons and picture. The flag showingGrid_ decides which of the two
 * views owns the title: showGrid sets it, hideGrid clears it, and showCurrent leaves the screen
 * alone in between. Layout runs separately, whenever bounds or controls change.
 */
#include "platform/photos/PhotoBrowser.h"

#include <algorithm>

#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITapGestureRecognizer.h"

namespace {

// A row has four tiles and five gaps, since both outer edges get a gap too.
constexpr int kGridColumns = 4;
constexpr double kGridGap = 2;
// Filling the screen may cut off at most this share of the picture's width or height.
constexpr double kMostCutToFill = 0.1;

}  // namespace

// The delegate is held weakly, so the caller has to keep it alive while the browser is in use.
std::shared_ptr<PhotoBrowser> PhotoBrowser::create(std::weak_ptr<PhotoBrowserDelegate> delegate) {
  auto browser = std::make_shared<PhotoBrowser>();
  browser->delegate_ = std::move(delegate);
  return browser;
}

// A delegate that is gone counts as no pictures, which turns the title blank and disables both
// arrows.
std::size_t PhotoBrowser::numberOfPhotos() {
  auto source = delegate_.lock();
  return source ? source->numberOfPhotosInPhotoBrowser(*this) : 0;
}

// Bounds the index to the last picture: with 5 pictures, 9 becomes 4, and with none it becomes 0.
// Before the view is loaded the index is just stored, because showCurrent needs the image view
// made in viewDidLoad; viewWillAppear shows it later.
void PhotoBrowser::setCurrentPhotoIndex(std::size_t index) {
  const std::size_t count = numberOfPhotos();
  currentIndex_ = count == 0 ? 0 : std::min(index, count - 1);
  if (isViewLoaded()) showCurrent();
}

// Stops at the last picture instead of wrapping round. Adding 1 to the index, rather than
// subtracting 1 from the count, keeps an empty list from underflowing the unsigned count.
void PhotoBrowser::showNextPhotoAnimated(bool) {
  if (currentIndex_ + 1 < numberOfPhotos()) setCurrentPhotoIndex(currentIndex_ + 1);
}

void PhotoBrowser::showPreviousPhotoAnimated(bool) {
  if (currentIndex_ > 0) setCurrentPhotoIndex(currentIndex_ - 1);
}

// Setting the same index again bounds it anew and fetches the picture again. At index 4 with 3
// pictures left, it moves to 2.
void PhotoBrowser::reloadData() { setCurrentPhotoIndex(currentIndex_); }

// A browser that is neither presented nor in a navigation stack stays as it is.
void PhotoBrowser::done() {
  if (presentingViewController()) {
    dismissViewControllerAnimated(true);
  } else if (auto stack = navigationController()) {
    stack->popViewControllerAnimated(true);
  }
}

// Closing on a tap wins over alwaysShowControls, as it is tested first.
void PhotoBrowser::toggleControls() {
  if (closesOnSingleTap) {
    done();
    return;
  }
  if (alwaysShowControls) return;
  controlsVisible_ = !controlsVisible_;
  if (auto stack = navigationController()) stack->setNavigationBarHidden(!controlsVisible_, true);
  // The arrows and their strip take their hidden state in viewDidLayoutSubviews, so a layout pass
  // is needed for the flipped flag to reach them.
  view()->setNeedsLayout();
}

void PhotoBrowser::viewDidLoad() {
  view()->setBackgroundColor(UIColor::blackColor());
  imageView_ = UIImageView::create();
  imageView_->setContentMode(UIViewContentModeScaleAspectFit);
  imageView_->setClipsToBounds(true);
  // Image views ignore touches by default in UIKit, and the tap recognizer below depends on them.
  imageView_->setUserInteractionEnabled(true);
  imageView_->setAccessibilityIdentifier("browser.photo");
  // The handlers end up owned by views that this controller owns. A strong pointer in them would
  // form a cycle and keep the browser alive for good.
  std::weak_ptr<PhotoBrowser> weak = std::static_pointer_cast<PhotoBrowser>(sharedController());
  imageView_->addGestureRecognizer(UITapGestureRecognizer::create([weak](UIGestureRecognizer&) {
    if (auto self = weak.lock()) self->toggleControls();
  }));
  view()->addSubview(imageView_);
  navigationItem().setLeftBarButtonItem(UIBarButtonItem::createWithTitle("完成", UIBarButtonItemStyleDone, [weak](UIBarButtonItem&) {
    if (auto self = weak.lock()) self->done();
  }));
  // The arrows are built here once, so displayNavArrows has to be set before the view loads. The
  // other methods test previousButton_ to learn whether they exist.
  if (displayNavArrows) {
    arrowBar_ = UIView::create();
    arrowBar_->setBackgroundColor(UIColor(0, 0, 0, 0.6));
    // Touches on the strip beside the arrows pass through to the picture, so a tap there still
    // counts as a tap on it.
    arrowBar_->setUserInteractionEnabled(false);
    view()->addSubview(arrowBar_);
    auto self = std::static_pointer_cast<PhotoBrowser>(sharedController());
    previousButton_ = UIButton::create();
    previousButton_->setTitle("‹", UIControlStateNormal);
    previousButton_->setAccessibilityIdentifier("browser.previous");
    previousButton_->addAction([weak](UIControl&) {
      if (auto s = weak.lock()) s->showPreviousPhotoAnimated(true);
    }, UIControlEventTouchUpInside);
    nextButton_ = UIButton::create();
    nextButton_->setTitle("›", UIControlStateNormal);
    nextButton_->setAccessibilityIdentifier("browser.next");
    nextButton_->addAction([weak](UIControl&) {
      if (auto s = weak.lock()) s->showNextPhotoAnimated(true);
    }, UIControlEventTouchUpInside);
    // Both buttons are added after the strip, which places them above it.
    for (auto& button : {previousButton_, nextButton_}) {
      button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
      button->setTitleColor(UIColor::darkGrayColor(), UIControlStateDisabled);
      button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(34));
      view()->addSubview(button);
    }
  }
}

void PhotoBrowser::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  // A dark bar with light text: the picture runs under the see-through bar, and dark text on a
  // light bar would sit on whatever part of the picture shows through.
  if (auto stack = navigationController()) {
    UINavigationBar& bar = stack->navigationBar();
    // Saved just once per appearance: if this runs again before the browser disappears, the bar is
    // already black and that must not replace the stack's own style.
    if (!savedBarStyle_) savedBarStyle_ = static_cast<int>(bar.barStyle());
    bar.setBarStyle(UIBarStyleBlack);
  }
  showCurrent();
  if (startOnGrid && !showingGrid_ && enableGrid && numberOfPhotos() > 1) {
    // Cleared before the grid opens, so coming back to the browser later does not force the grid
    // on the user again.
    startOnGrid = false;  // once, when it first shows
    showGrid();
  }
}

void PhotoBrowser::viewWillDisappear(bool animated) {
  UIViewController::viewWillDisappear(animated);
  auto stack = navigationController();
  if (stack && savedBarStyle_) stack->navigationBar().setBarStyle(static_cast<UIBarStyle>(*savedBarStyle_));
  // Emptied so that the next appearance saves the style the bar has by then.
  savedBarStyle_.reset();
}

// Makes a fresh button each time because its title depends on showingGrid_; callers therefore
// change that flag first. With fewer than two pictures there is nothing to choose from and the
// button goes.
void PhotoBrowser::updateGridItem() {
  if (!enableGrid || numberOfPhotos() < 2) {
    navigationItem().setRightBarButtonItem(nullptr);
    return;
  }
  std::weak_ptr<PhotoBrowser> weak = std::static_pointer_cast<PhotoBrowser>(sharedController());
  navigationItem().setRightBarButtonItem(UIBarButtonItem::createWithTitle(
      showingGrid_ ? "返回" : "全部", UIBarButtonItemStylePlain, [weak](UIBarButtonItem&) {
        auto self = weak.lock();
        if (!self) return;
        if (self->showingGrid_) {
          self->hideGrid();
        } else {
          self->showGrid();
        }
      }));
}

// Builds all tiles anew from the delegate on each opening, so the grid reflects the pictures of
// that moment. Nothing happens before the view is loaded or with fewer than two pictures.
void PhotoBrowser::showGrid() {
  if (!isViewLoaded() || !enableGrid) return;
  const std::size_t count = numberOfPhotos();
  if (count < 2) return;
  auto source = delegate_.lock();
  grid_ = UIScrollView::create(view()->bounds());
  grid_->setBackgroundColor(UIColor::blackColor());
  grid_->setAccessibilityIdentifier("browser.grid");
  gridTiles_.clear();
  std::weak_ptr<PhotoBrowser> weak = std::static_pointer_cast<PhotoBrowser>(sharedController());
  for (std::size_t i = 0; i < count; ++i) {
    auto tile = UIImageView::create();
    tile->setContentMode(UIViewContentModeScaleAspectFill);
    tile->setClipsToBounds(true);
    tile->setBackgroundColor(UIColor::darkGrayColor());
    tile->setUserInteractionEnabled(true);
    tile->setAccessibilityIdentifier("browser.grid." + std::to_string(i));
    const auto photo = source ? source->photoBrowserPhotoAtIndex(*this, i) : std::nullopt;
    // The address wins when a photo carries both an address and an image, as in showCurrent. With
    // neither photo nor image the tile remains a grey square.
    if (photo && !photo->url.empty()) {
      UIImageView_WebCache::setImageWithURL(tile, photo->url, nullptr);
    } else if (photo) {
      tile->setImage(photo->image);
    }
    // The tile's index is captured by value, so each handler keeps its own number after the loop
    // has moved on.
    tile->addGestureRecognizer(UITapGestureRecognizer::create([weak, i](UIGestureRecognizer&) {
      auto self = weak.lock();
      if (!self) return;
      self->hideGrid();
      self->setCurrentPhotoIndex(i);
    }));
    grid_->addSubview(tile);
    gridTiles_.push_back(std::move(tile));
  }
  view()->addSubview(grid_);
  // Set before updateGridItem, which picks "返回" or "全部" from it.
  showingGrid_ = true;
  setTitle("全部照片");
  // The grid is a list to choose from: its controls stay.
  if (!controlsVisible_) toggleControls();
  updateGridItem();
  // Comes after the controls are back, because the grid's top edge depends on whether the
  // navigation bar is hidden.
  layoutGrid();
}

// The flag has to be cleared before showCurrent, which otherwise returns early and leaves the
// grid's title and button in place.
void PhotoBrowser::hideGrid() {
  if (grid_) grid_->removeFromSuperview();
  grid_.reset();
  gridTiles_.clear();
  showingGrid_ = false;
  showCurrent();
}

// Called on every layout pass as well as from showGrid, so it returns at once when no grid is
// open. Tiles fill rows from the left, in picture order.
void PhotoBrowser::layoutGrid() {
  if (!grid_) return;
  const CGRect bounds = view()->bounds();
  // The picture runs under a see-through bar; the grid starts below it.
  double top = 0;
  if (auto stack = navigationController(); stack && !stack->isNavigationBarHidden() && stack->navigationBar().isTranslucent()) {
    const CGRect bar = stack->navigationBar().frame();
    top = bar.origin.y + bar.size.height;
  }
  // The height is kept from going below zero when the view is shorter than the bar's lower edge,
  // as it may be before its first real layout.
  grid_->setFrame({{0, top}, {bounds.size.width, std::max(0.0, bounds.size.height - top)}});
  // A width of 410 leaves 410 - 2 * 5 = 400 for four tiles of 100. Tile 5 is then in column 1, row
  // 1, at x = y = 2 + 102 = 104.
  const double side = (bounds.size.width - kGridGap * (kGridColumns + 1)) / kGridColumns;
  for (std::size_t i = 0; i < gridTiles_.size(); ++i) {
    const double column = static_cast<double>(i % kGridColumns);
    const double row = static_cast<double>(i / kGridColumns);
    gridTiles_[i]->setFrame({{kGridGap + column * (side + kGridGap), kGridGap + row * (side + kGridGap)}, {side, side}});
  }
  // Rounds up to whole rows: 9 tiles give (9 + 3) / 4 = 3 rows, and at a side of 100 a content
  // height of 2 + 3 * 102 = 308.
  const std::size_t rows = (gridTiles_.size() + kGridColumns - 1) / kGridColumns;
  grid_->setContentSize({bounds.size.width, kGridGap + static_cast<double>(rows) * (side + kGridGap)});
}

// Depends on both the image and the view's size, so it runs after either changes. The size tests
// keep the divisions below from dividing by zero; without a usable size the picture is fitted
// whole.
void PhotoBrowser::fitPicture() {
  const auto picture = imageView_->image();
  const CGSize box = imageView_->bounds().size;
  bool fill = false;
  if (zoomPhotosToFill && picture && picture->size().width > 0 && picture->size().height > 0 && box.width > 0 &&
      box.height > 0) {
    // In a 400 x 800 box, a 300 x 640 picture has scales 1.33 and 1.25, a cut of about 0.06, and
    // fills. A 400 x 600 one has 1 and 1.33, a cut of 0.25, and is shown whole.
    const double across = box.width / picture->size().width, down = box.height / picture->size().height;
    // Filled, the picture is cut by 1 - (smaller scale / larger scale) along one side.
    fill = 1 - std::min(across, down) / std::max(across, down) <= kMostCutToFill;
  }
  imageView_->setContentMode(fill ? UIViewContentModeScaleAspectFill : UIViewContentModeScaleAspectFit);
}

void PhotoBrowser::viewDidLayoutSubviews() {
  const CGRect bounds = view()->bounds();
  imageView_->setFrame(bounds);
  fitPicture();
  // The two arrows and the strip are created together, so one test covers all three.
  if (previousButton_) {
    previousButton_->setFrame({{10, bounds.size.height - 60}, {50, 50}});
    nextButton_->setFrame({{bounds.size.width - 60, bounds.size.height - 60}, {50, 50}});
    previousButton_->setHidden(!controlsVisible_);
    nextButton_->setHidden(!controlsVisible_);
    arrowBar_->setFrame({{0, bounds.size.height - 70}, {bounds.size.width, 70}});
    arrowBar_->setHidden(!controlsVisible_);
  }
  layoutGrid();
}

// Brings title, grid button, picture and arrows in line with currentIndex_. While the grid shows
// it changes nothing on screen; hideGrid calls it again.
void PhotoBrowser::showCurrent() {
  const std::size_t count = numberOfPhotos();
  auto source = delegate_.lock();
  std::optional<PhotoBrowserPhoto> photo;
  if (source && currentIndex_ < count) photo = source->photoBrowserPhotoAtIndex(*this, currentIndex_);
  if (showingGrid_) return;
  setTitle(count == 0 ? "" : std::to_string(currentIndex_ + 1) + " / " + std::to_string(count));
  updateGridItem();
  // The earlier load is dropped first, so a late answer for the previous picture cannot replace
  // the one now chosen, even when that one is an image at hand.
  UIImageView_WebCache::cancelCurrentImageLoad(*imageView_);
  if (photo && !photo->url.empty()) {
    std::weak_ptr<PhotoBrowser> weak = std::static_pointer_cast<PhotoBrowser>(sharedController());
    // The picture's size is known once it has loaded, so the choice between filling and fitting is
    // made again then.
    UIImageView_WebCache::setImageWithURL(imageView_, photo->url, nullptr, [weak](auto&&...) {
      if (auto self = weak.lock()) self->fitPicture();
    });
  } else {
    imageView_->setImage(photo ? photo->image : nullptr);
  }
  fitPicture();
  if (previousButton_) {
    previousButton_->setEnabled(currentIndex_ > 0);
    nextButton_->setEnabled(currentIndex_ + 1 < count);
  }
}
