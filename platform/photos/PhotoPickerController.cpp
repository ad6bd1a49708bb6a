/*
 * Wraps the album screen in a navigation controller for choosing several pictures, and turns the
 * chosen assets into images for the delegate. The album reports through two callbacks given at
 * creation; picked loads the images and cancelled passes the news on. The picker does not close
 * itself in either case, so that is left to the delegate.
 */
#include "platform/photos/PhotoPickerController.h"

#include <algorithm>

#include "platform/photos/PhotoAlbumViewController.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"

std::shared_ptr<PhotoPickerController> PhotoPickerController::create(int maxImagesCount,
                                                                    std::weak_ptr<PhotoPickerControllerDelegate> delegate) {
  auto picker = std::make_shared<PhotoPickerController>();
  // A limit of 0 or less becomes 1, with which the album picks on a single tap.
  picker->maxImagesCount_ = std::max(1, maxImagesCount);
  picker->delegate_ = std::move(delegate);
  // The picker owns the album and the album holds these callbacks, so they keep the picker weakly
  // to avoid a cycle.
  std::weak_ptr<PhotoPickerController> weak = picker;
  picker->initWithRootViewController(PhotoAlbumViewController::create(
      picker->maxImagesCount_,
      [weak](const std::vector<PHAsset>& assets, bool original) {
        if (auto self = weak.lock()) self->picked(assets, original);
      },
      [weak] {
        if (auto self = weak.lock()) self->cancelled();
      }));
  return picker;
}

// The title and item colours are read here once; the setters just store them, so they must be
// called before the view loads.
void PhotoPickerController::viewDidLoad() {
  UINavigationController::viewDidLoad();
  navigationBar().setTranslucent(false);
  NSAttributeDictionary title;
  title.font = naviTitleFont_;
  title.foregroundColor = naviTitleColor_;
  navigationBar().setTitleTextAttributes(title);
  navigationBar().setTintColor(barItemTextColor_);
}

// If the second of three assets cannot be read, both lists hold the first and third. If none can
// be read, the delegate is still called, with two empty lists.
void PhotoPickerController::picked(const std::vector<PHAsset>& assets, bool original) {
  std::vector<std::shared_ptr<UIImage>> photos;
  std::vector<PHAsset> delivered;
  for (const PHAsset& asset : assets) {
    // A picture that cannot be read any more is left out with its asset, so the lists stay paired.
    auto photo = PHPhotoLibrary::requestImage(asset, kDeliveredPixels);
    if (!photo) continue;
    photos.push_back(std::move(photo));
    delivered.push_back(asset);
  }
  if (auto listener = delegate()) listener->photoPickerControllerDidFinishPickingPhotos(*this, photos, delivered, original);
}

void PhotoPickerController::cancelled() {
  if (auto listener = delegate()) listener->photoPickerControllerDidCancel(*this);
}
