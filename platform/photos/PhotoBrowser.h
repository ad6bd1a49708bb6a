#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIViewController.h"

class PhotoBrowser;
class UIButton;
class UIImage;
class UIImageView;
class UILabel;
class UIScrollView;

// One picture of the browser: an address loaded when shown, or a picture at hand (none: an empty page).
struct PhotoBrowserPhoto {
  std::string url;
  std::shared_ptr<UIImage> image;
  static PhotoBrowserPhoto photoWithURL(std::string url) { return {std::move(url), nullptr}; }
  static PhotoBrowserPhoto photoWithImage(std::shared_ptr<UIImage> image) { return {"", std::move(image)}; }
};

class PhotoBrowserDelegate {
 public:
  virtual ~PhotoBrowserDelegate() = default;
  virtual std::size_t numberOfPhotosInPhotoBrowser(PhotoBrowser& browser) = 0;
  // Nothing past the end.
  virtual std::optional<PhotoBrowserPhoto> photoBrowserPhotoAtIndex(PhotoBrowser& browser, std::size_t index) = 0;
};

// The full-screen picture browser: one picture at a time, its place as "n / total" in the title,
// "完成" to close, and the arrows to move. With the grid enabled and more than one picture, "全部"
// shows them all as small squares; a tap on one opens it. Its pictures turn with the device, so the application lets
// it have every orientation but upside down.
class PhotoBrowser : public UIViewController {
 public:
  static std::shared_ptr<PhotoBrowser> create(std::weak_ptr<PhotoBrowserDelegate> delegate);

  bool displayActionButton = true;
  bool displayNavArrows = false;
  bool displaySelectionButtons = false;
  // Fill the screen with a picture whose shape is close to the screen's (little is cut); any other
  // picture is shown whole.
  bool zoomPhotosToFill = true;
  bool alwaysShowControls = false;
  bool enableGrid = true;
  bool startOnGrid = false;
  bool autoPlayOnAppear = false;
  // A tap on the picture closes the browser instead of hiding the controls.
  bool closesOnSingleTap = false;

  std::size_t currentIndex() const { return currentIndex_; }
  // Kept within the pictures when they are known.
  void setCurrentPhotoIndex(std::size_t index);
  std::size_t numberOfPhotos();
  void showNextPhotoAnimated(bool animated);
  void showPreviousPhotoAnimated(bool animated);
  void reloadData();
  // Closes the browser (presented) or leaves it (pushed).
  void done();

  const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
  // Whether the bar and the arrows show; a tap on the picture flips it unless they always show.
  bool controlsVisible() const { return controlsVisible_; }
  void toggleControls();
  // The grid of every picture, and its tiles in order (built when it shows).
  bool isShowingGrid() const { return showingGrid_; }
  void showGrid();
  void hideGrid();
  const std::vector<std::shared_ptr<UIImageView>>& gridTiles() const { return gridTiles_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;

 private:
  void showCurrent();
  // Whole picture, or filling the screen where that cuts off little of it.
  void fitPicture();
  void updateGridItem();
  void layoutGrid();

  std::weak_ptr<PhotoBrowserDelegate> delegate_;
  std::size_t currentIndex_ = 0;
  bool controlsVisible_ = true;
  std::shared_ptr<UIImageView> imageView_;
  std::shared_ptr<UIButton> previousButton_;
  // The dark strip the arrows sit on, so their text reads over any picture.
  std::shared_ptr<UIView> arrowBar_;
  // The stack's bar style while the browser shows it dark; given back when it goes.
  std::optional<int> savedBarStyle_;
  std::shared_ptr<UIButton> nextButton_;
  bool showingGrid_ = false;
  std::shared_ptr<UIScrollView> grid_;
  std::vector<std::shared_ptr<UIImageView>> gridTiles_;
};
