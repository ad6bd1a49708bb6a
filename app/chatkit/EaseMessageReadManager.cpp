/*
 * Shows pictures full screen and tracks which voice message counts as playing. For pictures, a
 * call fills photos_, reloads the one reused browser and presents it, and the browser then asks
 * back for a count and for each photo by index. For voice, audioMessageModel_ remembers the
 * current model, and its isMediaPlaying flag decides whether the next call for it starts or stops.
 * The first play also writes a mark into the message's ext, which a later EaseMessageModel reads
 * back.
 */
#include "app/chatkit/EaseMessageReadManager.h"

#include <cmath>
#include <mutex>

#include "app/chatkit/EMCDDeviceManager.h"
#include "app/chatkit/EaseMessageModel.h"
#include "app/core/Utility.h"
#include "app/im/ImManager.h"
#include "app/signin/QNNavController.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

// Held by a shared_ptr because photoBrowser() calls shared_from_this(), which needs an owning one.
// The constructor is private, so make_shared could not reach it.
EaseMessageReadManager& EaseMessageReadManager::defaultManager() {
  static std::once_flag once;
  static std::shared_ptr<EaseMessageReadManager> manager;
  std::call_once(once, [] { manager.reset(new EaseMessageReadManager()); });
  return *manager;
}

// An area of exactly the limit, or of zero, gives 1. For 7680 × 3840 the area is twice the limit,
// so the factor is 0.5 and the picture is drawn at 3840 × 1920.
double EaseMessageReadManager::shrinkFactor(double width, double height) {
  const double area = width * height;
  if (area <= kMaxPictureArea) return 1;
  // The ratio of the areas, applied to each side: the area ends well below the limit.
  return kMaxPictureArea / area;
}

std::shared_ptr<UIImage> EaseMessageReadManager::scaleImage(const std::shared_ptr<UIImage>& image, float factor) {
  return EaseMessageModel::scaleImage(image, factor);
}

// Built on first use and then kept, with this manager as the delegate that supplies the photos.
const std::shared_ptr<PhotoBrowser>& EaseMessageReadManager::photoBrowser() {
  if (!photoBrowser_) {
    photoBrowser_ = PhotoBrowser::create(std::static_pointer_cast<PhotoBrowserDelegate>(shared_from_this()));
    photoBrowser_->displayActionButton = false;
    photoBrowser_->displayNavArrows = true;
    photoBrowser_->displaySelectionButtons = false;
    photoBrowser_->alwaysShowControls = false;
    photoBrowser_->zoomPhotosToFill = true;
    photoBrowser_->enableGrid = false;
    photoBrowser_->startOnGrid = false;
    photoBrowser_->closesOnSingleTap = true;
    photoBrowser_->setCurrentPhotoIndex(0);
  }
  return photoBrowser_;
}

void EaseMessageReadManager::showBrowserWithImages(const std::vector<BrowserItem>& images) {
  // An empty list leaves photos_ as it was, so the browser opens on the pictures of the call
  // before.
  if (!images.empty()) {
    std::vector<PhotoBrowserPhoto> list;
    for (const BrowserItem& item : images) {
      if (const auto* picture = std::get_if<std::shared_ptr<UIImage>>(&item)) {
        // Skipped entries leave no gap: of a picture, a null and another picture, the last gets
        // index 1, not 2.
        if (!*picture) continue;
        const CGSize size = (*picture)->size();
        const double factor = shrinkFactor(size.width, size.height);
        list.push_back(PhotoBrowserPhoto::photoWithImage(
            factor < 1 ? scaleImage(*picture, static_cast<float>(factor)) : *picture));
      } else if (const auto* url = std::get_if<PictureURL>(&item)) {
        // The size of a picture at an address is not known here, so it is passed on unreduced.
        list.push_back(PhotoBrowserPhoto::photoWithURL(url->absoluteString));
      }
    }
    photos_ = std::move(list);
  }
  // Held weakly, so the manager does not keep a closed window alive; once it is gone the
  // application is asked again.
  auto window = keyWindow_.lock();
  if (!window) {
    window = UIApplication::sharedApplication().keyWindow();
    keyWindow_ = window;
  }
  if (!photoNavigationController_) {
    photoNavigationController_ = QNNavController::create(photoBrowser());
    photoNavigationController_->setModalTransitionStyle(UIModalTransitionStyleCrossDissolve);
  }
  // The browser outlives each showing, so it has to take up the new list and go back to the first
  // picture.
  photoBrowser()->reloadData();
  photoBrowser()->setCurrentPhotoIndex(0);
  // Without a root controller nothing is presented, though photos_ already holds the new list.
  if (!window || !window->rootViewController()) return;
  window->rootViewController()->presentViewController(photoNavigationController_, true, nullptr);
}

std::size_t EaseMessageReadManager::numberOfPhotosInPhotoBrowser(PhotoBrowser& browser) {
  (void)browser;
  return photos_.size();
}

std::optional<PhotoBrowserPhoto> EaseMessageReadManager::photoBrowserPhotoAtIndex(PhotoBrowser& browser,
                                                                                  std::size_t index) {
  (void)browser;
  if (index >= photos_.size()) return std::nullopt;
  return photos_[index];
}

// Tapping A, then B, then B again reports (none, A), (A, B) and (B, none), and returns true, true,
// false.
bool EaseMessageReadManager::prepareMessageAudioModel(const IMessageModelPtr& model,
                                                      const UpdateViewCompletion& completion) {
  if (!model || model->bodyType() != IMMessageBody::Voice) return false;
  IMessageModelPtr previous = audioMessageModel_;
  audioMessageModel_ = model;
  IMessageModelPtr current;
  bool play = false;
  if (model->isMediaPlaying) {
    model->isMediaPlaying = false;
    audioMessageModel_ = nullptr;
    if (stopPlaying_) {
      stopPlaying_();
    } else {
      EMCDDeviceManager::sharedInstance().stopPlaying();
    }
  } else {
    model->isMediaPlaying = true;
    // Only the flag of the earlier model is cleared on this path; no stop of the sound is
    // requested.
    if (previous && previous != model) previous->isMediaPlaying = false;
    current = model;
    play = true;
    if (!model->isMediaPlayed) markPlayed(*model);
  }
  // Runs after the flags have changed, so the rows can be redrawn from the models, and before the
  // caller learns whether to play.
  if (completion) completion(previous, current);
  return play;
}

void EaseMessageReadManager::markPlayed(EaseMessageModel& model) {
  model.isMediaPlayed = true;
  const IMMessagePtr& message = model.message();
  auto ext = message->ext();
  if (ext && ext->is_object()) {
    const auto played = ext->find("isPlayed");
    // Already marked in the ext: the model's flag is now in step, and no write to the store is
    // needed.
    if (played != ext->end() && Utility::boolWithObject(*played, false)) return;
    (*ext)["isPlayed"] = true;
  } else {
    // A missing ext, or one that is not an object, is replaced by a new object with this single
    // key.
    ext = Value{{"isPlayed", true}};
  }
  // The change was made to a local copy and reaches the message only here.
  message->setExt(ext);
  // The outcome is not awaited: the played mark is a convenience. Only the ext is written, since
  // the rest of this copy may be older than the store (read since it was loaded).
  ImManager::sharedInstance().client().chatManager().updateMessageExt(message, nullptr);
}

// Clears the playing state without stopping the sound itself. Returns null when no model was
// playing.
IMessageModelPtr EaseMessageReadManager::stopMessageAudioModel() {
  IMessageModelPtr answer;
  if (audioMessageModel_ && audioMessageModel_->bodyType() == IMMessageBody::Voice) {
    if (audioMessageModel_->isMediaPlaying) answer = audioMessageModel_;
    audioMessageModel_->isMediaPlaying = false;
    audioMessageModel_ = nullptr;
  }
  return answer;
}
