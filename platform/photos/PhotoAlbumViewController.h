#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/photos/PHPhotoLibrary.h"
#include "platform/uikit/UIViewController.h"

class UIButton;
class UILabel;
class UIScrollView;

// The album as a grid of tiles, the screen of both pickers. With a limit of 1 a tap picks the
// picture; above 1 taps mark pictures (up to the limit) and "完成" picks them in the order marked,
// with the "原图" (full size) choice. The desktop's file chooser, when installed, adds "电脑图片".
class PhotoAlbumViewController final : public UIViewController {
 public:
  using Picked = std::function<void(const std::vector<PHAsset>& assets, bool original)>;
  static std::shared_ptr<PhotoAlbumViewController> create(int maxCount, Picked picked, std::function<void()> cancelled);

  static constexpr int kColumns = 4;
  static constexpr double kSpacing = 2;
  // Accessibility ids: "photo.<index>" for the tiles, "photo.done", "photo.original", "photo.desktop".

  const std::vector<PHAsset>& assets() const { return assets_; }
  const std::vector<PHAsset>& marked() const { return marked_; }
  bool original() const { return original_; }
  void reloadAssets();

  // What the tiles and buttons do.
  void tapTile(std::size_t index);
  void done();
  void cancel();
  // Takes picks again after a later step (the crop) was left without a picture.
  void resume();
  void toggleOriginal();
  void chooseFromDesktop();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;

 private:
  void rebuildTiles();
  void refreshMarks();

  int maxCount_ = 1;
  Picked picked_;
  std::function<void()> cancelled_;
  std::vector<PHAsset> assets_;
  std::vector<PHAsset> marked_;
  bool original_ = false;
  bool finished_ = false;
  std::shared_ptr<UIScrollView> grid_;
  std::vector<std::shared_ptr<UIButton>> tiles_;
  std::shared_ptr<UIView> bottomBar_;
  std::shared_ptr<UIButton> doneButton_;
  std::shared_ptr<UIButton> originalButton_;
  std::shared_ptr<UILabel> emptyLabel_;
};
