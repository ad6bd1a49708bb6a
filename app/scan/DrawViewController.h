#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "app/scan/DrawViewDelegate.h"
#include "app/scan/FreehandDrawViewDelegate.h"
#include "platform/services/ImageLoader.h"

class DrawToolbar;
class FreehandDrawView;
class UIBarButtonItem;

// The doodle screen: the user draws on a light app's picture with a red, green or blue pen, undoes
// strokes or clears them, and finishes; the drawing goes back to the opener through
// DrawViewDelegate once the screen has been dismissed. Given an address instead of a picture, it
// downloads the picture first. The opener sets every field before the view loads and presents the
// screen as the root of a new navigation controller. Portrait only. Main thread.
class DrawViewController final : public VTViewController, public FreehandDrawViewDelegate {
 public:
  static constexpr const char* kStoryboard = "DrawViewController";
  static constexpr const char* kTitle = "图片涂鸦";
  static constexpr const char* kDefaultRightTitle = "完成";
  static constexpr const char* kUndoTitle = "撤销";
  static constexpr const char* kScreenColor = "ebecee";
  static constexpr const char* kRedPenColor = "e83828";
  static constexpr const char* kGreenPenColor = "52af18";
  static constexpr const char* kBluePenColor = "0490f2";
  static constexpr const char* kToolBorderColor = "dddddd";
  static constexpr const char* kCancelPaintNotification = "com.vantrel.cancelpaint";
  static constexpr const char* kFailureImage = "draw_download_failure";
  static constexpr const char* kClearImage = "draw_clear";
  // The canvas starts this far below the navigation bar.
  static constexpr CGFloat kCanvasGap = 22;
  static constexpr CGFloat kToolHeight = 49;
  static constexpr CGFloat kToolbarHeight = 44;
  static constexpr CGFloat kFailureSide = 150;
  static constexpr CGFloat kLineWidth = 2;
  enum PenTag : long { RedPen = 0, GreenPen = 1, BluePen = 2 };

  static std::shared_ptr<DrawViewController> create() { return std::make_shared<DrawViewController>(); }
  // Makes the storyboard "DrawViewController" create this screen (done when the program starts).
  static void registerStoryboard();

  void viewDidLoad() override;
  unsigned supportedInterfaceOrientations() const override;
  bool shouldAutorotate() const override { return true; }

  // Set by the opener before the view loads.
  std::shared_ptr<DrawViewDelegate> delegate_draw() const { return delegate_draw_.lock(); }
  void setDelegate_draw(std::weak_ptr<DrawViewDelegate> delegate) { delegate_draw_ = std::move(delegate); }
  const std::string& nav_right_title() const { return nav_right_title_; }
  void setNav_right_title(std::string title) { nav_right_title_ = std::move(title); }
  const std::shared_ptr<UIImage>& image_result() const { return image_result_; }
  void setImage_result(std::shared_ptr<UIImage> image) { image_result_ = std::move(image); }
  // A local id, or an "http://" or "https://" address to download the picture from.
  const std::string& localResourceId() const { return localResourceId_; }
  void setLocalResourceId(std::string id) { localResourceId_ = std::move(id); }

  // The finishing button and the back button: both dismiss the screen, then report.
  void send_click();
  void backVC() override;
  // The pen buttons.
  void selectColor(UIButton& sender);
  // The undo item; back undoes without refreshing the undo item; clear keeps the picture.
  void undo();
  void back();
  void clear();
  // Announces that painting was cancelled; nothing else.
  void cancel();
  void drawViewDidEndDraw(FreehandDrawView& view) override;

  void initGraffiti();
  void initDrawView();
  void initToolbar();
  void downloadImage();

  // The picture scaled to the canvas: the canvas background.
  const std::shared_ptr<UIImage>& imgCompress() const { return imgCompress_; }
  const std::shared_ptr<FreehandDrawView>& drawView() const { return drawView_; }
  const std::shared_ptr<UIView>& viewTool() const { return viewTool_; }
  const std::shared_ptr<UIButton>& redPenButton() const { return redPenButton_; }
  const std::shared_ptr<UIButton>& greenPenButton() const { return greenPenButton_; }
  const std::shared_ptr<UIButton>& bluePenButton() const { return bluePenButton_; }
  const std::shared_ptr<UIButton>& clearButton() const { return clearButton_; }
  const std::shared_ptr<UIImageView>& imgv_download_failure() const { return imgv_download_failure_; }
  const std::shared_ptr<DrawToolbar>& toolbar() const { return toolbar_; }
  // The tool bar's first item.
  std::shared_ptr<UIBarButtonItem> undoItem() const;

 private:
  // What the interface file holds.
  void buildInterface();
  std::shared_ptr<UIButton> makePenButton(long tag, const std::string& picture);
  void setRightButton();
  void refreshUndoItem();
  void downloadFinished(const std::shared_ptr<UIImage>& image, bool failed);
  // Dismisses the screen, then tells the delegate the result; once only.
  void finish(bool withDrawing);
  std::shared_ptr<DrawViewDelegate> answering(DrawViewDelegate::Operation operation) const;

  std::weak_ptr<DrawViewDelegate> delegate_draw_;
  std::string nav_right_title_;
  std::shared_ptr<UIImage> image_result_;
  std::string localResourceId_;
  std::shared_ptr<UIImage> imgCompress_;
  std::shared_ptr<FreehandDrawView> drawView_;
  std::shared_ptr<UIView> viewTool_;
  std::shared_ptr<UIButton> redPenButton_;
  std::shared_ptr<UIButton> greenPenButton_;
  std::shared_ptr<UIButton> bluePenButton_;
  std::shared_ptr<UIButton> clearButton_;
  std::shared_ptr<UIImageView> imgv_download_failure_;
  std::shared_ptr<DrawToolbar> toolbar_;
  std::shared_ptr<ImageLoader::Operation> download_;
  bool finishing_ = false;
};
