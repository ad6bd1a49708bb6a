/*
 * Runs the doodle screen from load to dismissal. Loading builds the views once, then either sets
 * up the canvas from the picture the opener supplied, or, for a web address, downloads the picture
 * first and does the same setup when it arrives. The pen buttons and the undo item act on the one
 * canvas view, and the end of a stroke comes back through its delegate call to refresh the undo
 * item. Both ways out share a single finishing path, which stops a running download, dismisses the
 * screen and only then reports to the opener.
 */
#include "app/scan/DrawViewController.h"

#include <algorithm>

#include "app/core/ConsoleLog.h"
#include "app/core/SafeArea.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/scan/DrawToolbar.h"
#include "app/scan/FreehandDrawView.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"

namespace {
// The storyboard is in the bundle from the start, as an interface file would be.
const bool storyboardRegistered = (DrawViewController::registerStoryboard(), true);

using UIColor_HexRGB::hex;

bool isWebAddress(const std::string& text) {
  return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
}

// Frames here are computed once from the screen's bounds and not again on rotation, which fits a
// screen that supports portrait only.
CGSize screenSize() { return UIScreen::mainScreen().bounds().size; }
}  // namespace

void DrawViewController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return DrawViewController::create(); });
}

unsigned DrawViewController::supportedInterfaceOrientations() const {
  (void)storyboardRegistered;
  return UIInterfaceOrientationMaskPortrait;
}

// Turns the weak delegate into a strong pointer, so it stays alive during the call the caller
// makes. The result is null both when the opener has gone and when it does not answer the
// operation, so callers need one check.
std::shared_ptr<DrawViewDelegate> DrawViewController::answering(DrawViewDelegate::Operation operation) const {
  auto delegate = delegate_draw();
  return delegate && delegate->respondsToDrawOperation(operation) ? delegate : nullptr;
}

void DrawViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  // Must come before the rest: the lines below and the setup methods use the views it creates
  // without null checks.
  buildInterface();
  view()->setBackgroundColor(hex(kScreenColor));
  navigationItem().setTitle(kTitle);

  const CGSize screen = screenSize();
  imgv_download_failure_->setHidden(true);
  imgv_download_failure_->setFrame(CGRectMake(
      (screen.width - kFailureSide) / 2, (screen.height - kFailureSide) / 2, kFailureSide, kFailureSide));

  // With an address there is nothing to draw on yet, so the finishing button and the pens stay
  // away until downloadFinished brings them back. With a local picture the setup runs at once.
  if (isWebAddress(localResourceId_)) {
    navigationItem().setRightBarButtonItem(nullptr);
    viewTool_->setHidden(true);
    downloadImage();
    return;
  }
  setRightButton();
  initGraffiti();
}

void DrawViewController::buildInterface() {
  auto self = std::static_pointer_cast<DrawViewController>(sharedController());
  drawView_ = FreehandDrawView::create();
  view()->addSubview(drawView_);

  const CGSize screen = screenSize();
  // The undo bar sits directly on top of the pen bar. On a screen 844 high with a home band of 34
  // it starts at 844 - 34 - 49 - 44 = 717 and ends at 761, where initToolbar places the pen bar.
  toolbar_ = DrawToolbar::create(CGRectMake(0, screen.height - SafeArea::homeBand() - kToolHeight - kToolbarHeight,
                                            screen.width, kToolbarHeight));
  toolbar_->setBackgroundColor(UIColor::clearColor());
  toolbar_->setOpaque(false);
  toolbar_->setTintColor(hex("249bFF"));
  // Starts in the state refreshUndoItem gives when there is nothing to undo: no title and
  // disabled.
  auto undoItem = UIBarButtonItem::createWithTitle("", UIBarButtonItemStylePlain);
  undoItem->setTarget(self, &DrawViewController::undo);
  undoItem->setEnabled(false);
  toolbar_->setItems({undoItem});
  view()->addSubview(toolbar_);

  // Has no frame yet; initToolbar sizes it and its four buttons.
  viewTool_ = UIView::create();
  viewTool_->setBackgroundColor(UIColor::whiteColor());
  redPenButton_ = makePenButton(RedPen, "draw_pen_red");
  greenPenButton_ = makePenButton(GreenPen, "draw_pen_green");
  bluePenButton_ = makePenButton(BluePen, "draw_pen_blue");
  clearButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  clearButton_->setImage(UIImage::imageNamed(kClearImage), UIControlStateNormal);
  clearButton_->setAccessibilityLabel("清除");
  clearButton_->addTarget(self, &DrawViewController::clear, UIControlEventTouchUpInside);
  for (const auto& button : {redPenButton_, greenPenButton_, bluePenButton_, clearButton_})
    viewTool_->addSubview(button);
  view()->addSubview(viewTool_);

  // Added last, so it lies above the canvas and both bars when a failed download reveals it.
  imgv_download_failure_ = UIImageView::createWithImage(UIImage::imageNamed(kFailureImage));
  view()->addSubview(imgv_download_failure_);
}

// The tag is what selectColor later switches on, so it must be one of the PenTag values. The
// selected picture's name is derived from the normal one: "draw_pen_red" gives
// "draw_pen_red_selected".
std::shared_ptr<UIButton> DrawViewController::makePenButton(long tag, const std::string& picture) {
  auto self = std::static_pointer_cast<DrawViewController>(sharedController());
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setTag(tag);
  button->setImage(UIImage::imageNamed(picture), UIControlStateNormal);
  button->setImage(UIImage::imageNamed(picture + "_selected"), UIControlStateSelected);
  button->addTarget(self, &DrawViewController::selectColor, UIControlEventTouchUpInside);
  return button;
}

void DrawViewController::setRightButton() {
  const std::string title = nav_right_title_.empty() ? kDefaultRightTitle : nav_right_title_;
  auto self = std::static_pointer_cast<DrawViewController>(sharedController());
  navigationItem().setRightBarButtonItem(
      VTCustomUI::itemWithTitle(title, VTCustomUI::Action(self, &DrawViewController::send_click)));
}

// Needs image_result_ to be set already, since initDrawView sizes the canvas from it. Selecting
// the red pen comes last, so the highlighted button and the line colour agree from the start.
void DrawViewController::initGraffiti() {
  initDrawView();
  initToolbar();
  selectColor(*redPenButton_);
}

void DrawViewController::initDrawView() {
  const CGSize screen = screenSize();
  const CGSize picture = image_result_ ? image_result_->size() : CGSizeZero;
  // The screen reaches under the navigation bar: the canvas starts below it.
  const CGFloat top = SafeArea::topBars() + kCanvasGap;
  CGFloat scale = 0;
  // Fit the room between the canvas's top and the undo bar, never enlarge; a picture without area
  // gets no canvas.
  if (picture.width > 0 && picture.height > 0) {
    const CGFloat w = screen.width / picture.width;
    const CGFloat room = screen.height - SafeArea::homeBand() - kToolHeight - kToolbarHeight - top;
    const CGFloat h = room / picture.height;
    // The smaller ratio wins, so both sides fit, and 1 caps it. A 780 x 1000 picture on a screen
    // 390 wide with 600 of room gives 0.5 and 0.6, so the scale is 0.5 and the canvas 390 x 500.
    scale = std::min(std::min(w, h), CGFloat(1));
  }
  const CGSize size = CGSizeMake(picture.width * scale, picture.height * scale);
  // A scale of 0 means no picture or one without area; the compressed picture is then null, and
  // the canvas gets an empty frame.
  imgCompress_ = scale > 0 ? Utility::imageCompressForWidth(image_result_, size) : nullptr;

  auto self = std::static_pointer_cast<DrawViewController>(sharedController());
  drawView_->setFrame(CGRectMake((screen.width - size.width) / 2, top, size.width, size.height));
  drawView_->setBackgroundColor(UIColor::clearColor());
  drawView_->setOpaque(false);
  drawView_->setDelegate(self);
  drawView_->setDrawTool(FreehandDrawTool::Pen);
  drawView_->loadImage(imgCompress_);
  drawView_->setLineWidth(kLineWidth);
  drawView_->setLineColor(hex(kRedPenColor));
}

void DrawViewController::initToolbar() {
  const CGSize screen = screenSize();
  viewTool_->setFrame(CGRectMake(0, screen.height - SafeArea::homeBand() - kToolHeight, screen.width, kToolHeight));
  viewTool_->layer().setBorderWidth(1);
  viewTool_->layer().setBorderColor(hex(kToolBorderColor));
  // Four equal columns: at a width of 390 each is 97.5, and the buttons start at 0, 97.5, 195 and
  // 292.5.
  const CGFloat column = screen.width / 4;
  long index = 0;
  for (const auto& button : {redPenButton_, greenPenButton_, bluePenButton_, clearButton_}) {
    button->setFrame(CGRectMake(column * static_cast<CGFloat>(index++), 0, column, kToolHeight));
  }
}

void DrawViewController::selectColor(UIButton& sender) {
  // All three are deselected first, so at most one pen is highlighted. A sender with another tag
  // leaves none selected and the line colour as it was.
  for (const auto& button : {redPenButton_, greenPenButton_, bluePenButton_}) button->setSelected(false);
  switch (sender.tag()) {
    case RedPen:
      redPenButton_->setSelected(true);
      drawView_->setLineColor(hex(kRedPenColor));
      break;
    case GreenPen:
      greenPenButton_->setSelected(true);
      drawView_->setLineColor(hex(kGreenPenColor));
      break;
    case BluePen:
      bluePenButton_->setSelected(true);
      drawView_->setLineColor(hex(kBluePenColor));
      break;
    default:
      break;
  }
  drawView_->setLineWidth(kLineWidth);
}

// Null before the tool bar is built or when it holds no items, which refreshUndoItem relies on.
std::shared_ptr<UIBarButtonItem> DrawViewController::undoItem() const {
  return toolbar_ && !toolbar_->items().empty() ? toolbar_->items().front() : nullptr;
}

void DrawViewController::refreshUndoItem() {
  auto item = undoItem();
  if (!item) return;
  const bool canUndo = drawView_->canUndo();
  // Title and enabled state change together; these are the two things the tool bar compares when
  // deciding whether to redraw its buttons.
  item->setTitle(canUndo ? kUndoTitle : "");
  item->setEnabled(canUndo);
}

void DrawViewController::drawViewDidEndDraw(FreehandDrawView&) { refreshUndoItem(); }

void DrawViewController::undo() {
  drawView_->undoLatestStep();
  refreshUndoItem();
}

void DrawViewController::back() { drawView_->undoLatestStep(); }

// Reloads the scaled picture, not image_result_, because that is the one matching the canvas size.
// Loading must follow the clear, so that the canvas ends up with the picture on it.
void DrawViewController::clear() {
  drawView_->clear();
  drawView_->loadImage(imgCompress_);
}

void DrawViewController::cancel() {
  NSNotificationCenter::defaultCenter().postNotificationName(kCancelPaintNotification);
}

void DrawViewController::downloadImage() {
  viewTool_->setHidden(true);
  startLoading();
  // Weak, so a download still running does not keep a closed screen alive; if the screen has gone,
  // the answer is dropped.
  std::weak_ptr<DrawViewController> weak = std::static_pointer_cast<DrawViewController>(sharedController());
  download_ = ImageLoader::sharedLoader().loadImageWithURL(
      localResourceId_, [weak](const std::shared_ptr<UIImage>& image, const std::optional<NSError>& error,
                               ImageCacheType, const std::string&) {
        // The loader keeps what it downloads in its memory and disk caches under the address.
        if (auto self = weak.lock()) self->downloadFinished(image, error.has_value() || !image);
      });
}

void DrawViewController::downloadFinished(const std::shared_ptr<UIImage>& image, bool failed) {
  download_.reset();
  stopLoading();
  // A missing image counts as a failure even without an error. The screen stays open showing the
  // failure picture, and the user leaves with the back button.
  if (failed) {
    ConsoleLog::write("graffiti picture download failed: " + localResourceId_);
    if (auto delegate = answering(DrawViewDelegate::Operation::download_failure))
      delegate->download_failure();
    drawView_->setHidden(true);
    imgv_download_failure_->setHidden(false);
    navigationItem().setRightBarButtonItem(nullptr);
    viewTool_->setHidden(true);
    return;
  }
  setRightButton();
  viewTool_->setHidden(false);
  // Must be stored before initGraffiti, which reads it to size and fill the canvas.
  image_result_ = image;
  initGraffiti();
}

void DrawViewController::send_click() { finish(true); }

void DrawViewController::backVC() { finish(false); }

void DrawViewController::finish(bool withDrawing) {
  // One answer per opening: a second tap while the screen goes would answer the page twice.
  if (finishing_) return;
  // Never set back, so a screen instance can finish only once.
  finishing_ = true;
  if (download_) {
    download_->cancel();
    download_.reset();
  }
  auto self = std::static_pointer_cast<DrawViewController>(sharedController());
  // The strong capture keeps the controller and its canvas alive until the dismissal ends. The
  // delegate is looked up only then, so an opener that has gone meanwhile is simply not told.
  dismissViewControllerAnimated(true, [self, withDrawing] {
    auto delegate = self->answering(DrawViewDelegate::Operation::draw_done);
    if (!delegate) return;
    delegate->draw_done(withDrawing ? self->drawView_->image() : nullptr);
  });
}
