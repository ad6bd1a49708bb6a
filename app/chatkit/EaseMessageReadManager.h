#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/chatkit/IMessageModel.h"
#include "platform/foundation/Value.h"
#include "platform/photos/PhotoBrowser.h"

class UIImage;
class UINavigationController;
class UIWindow;

// The chat's reader of media, one for the process: shows pictures full screen in the photo browser
// and keeps which voice message plays, so one voice row at a time shows as playing and a voice
// message is marked played the first time it plays. Main thread.
class EaseMessageReadManager final : public PhotoBrowserDelegate,
                                     public std::enable_shared_from_this<EaseMessageReadManager> {
 public:
  // A picture to be loaded from an address.
  struct PictureURL {
    std::string absoluteString;
  };
  // A picture at hand, an address, or anything else (skipped).
  using BrowserItem = std::variant<std::shared_ptr<UIImage>, PictureURL, Value>;
  using UpdateViewCompletion = std::function<void(const IMessageModelPtr& previous, const IMessageModelPtr& current)>;

  static EaseMessageReadManager& defaultManager();

  void showBrowserWithImages(const std::vector<BrowserItem>& images);
  // YES when the model should now play; the caller starts the sound itself.
  bool prepareMessageAudioModel(const IMessageModelPtr& model, const UpdateViewCompletion& completion);
  // The model that was playing, or nothing.
  IMessageModelPtr stopMessageAudioModel();
  static std::shared_ptr<UIImage> scaleImage(const std::shared_ptr<UIImage>& image, float factor);
  // Pictures larger than this many square points are shown reduced.
  static constexpr double kMaxPictureArea = 14745600;  // 3840 × 3840
  // The factor that brings a picture's area down to the limit (1 when it is within).
  static double shrinkFactor(double width, double height);

  std::size_t numberOfPhotosInPhotoBrowser(PhotoBrowser& browser) override;
  std::optional<PhotoBrowserPhoto> photoBrowserPhotoAtIndex(PhotoBrowser& browser, std::size_t index) override;

  const std::vector<PhotoBrowserPhoto>& photos() const { return photos_; }
  const std::shared_ptr<PhotoBrowser>& photoBrowser();
  const IMessageModelPtr& audioMessageModel() const { return audioMessageModel_; }
  // Replaces the device manager's stop of the voice playback (tests count the stops).
  void setStopPlaying(std::function<void()> stop) { stopPlaying_ = std::move(stop); }

 private:
  EaseMessageReadManager() = default;
  void markPlayed(EaseMessageModel& model);

  std::shared_ptr<PhotoBrowser> photoBrowser_;
  std::shared_ptr<UINavigationController> photoNavigationController_;
  std::vector<PhotoBrowserPhoto> photos_;
  std::weak_ptr<UIWindow> keyWindow_;
  IMessageModelPtr audioMessageModel_;
  std::function<void()> stopPlaying_;
};
