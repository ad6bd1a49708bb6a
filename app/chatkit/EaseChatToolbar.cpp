/*
 * Builds a chat input row: a text view that draws its own placeholder, a hold-to-record button in
 * the same place, and buttons to the left and right, some of them tied to a panel. create fixes
 * the row's height, the constructor stores the measures, and initWithFrame then builds the views
 * from them. The item setters place the buttons and fit the text view between them, and the record
 * button follows its horizontal position. The emotion, more and record views are made on first
 * request, and the host may replace the first two.
 */
#include "app/chatkit/EaseChatToolbar.h"

#include <algorithm>
#include <cmath>

#include "app/chatkit/ChatKitResources.h"
#include "app/chatkit/EaseChatBarMoreView.h"
#include "app/chatkit/EaseEmotionEscape.h"
#include "app/chatkit/EaseRecordView.h"
#include "app/core/UIColor_HexRGB.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

// The result is passed on unchecked where it is merely set as a button's image; callers that
// stretch the picture test it for null first.
std::shared_ptr<UIImage> kitImage(const char* name) {
  return UIImage::imageNamed(std::string("TolvaneResource.bundle/") + name);
}

// Cuts spaces, tabs and line ends from both ends. Text made up of nothing else gives an empty
// string, and past that test the search from the end must find a character. For "  ab " the first
// is at 2 and the last at 3, so two characters are kept.
std::string trimmedPlaceholder(const std::string& text) {
  const char* space = " \t\r\n";
  const auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

// MARK: text view

void EaseTextView::initWithFrame(const CGRect& frame) {
  UITextView::initWithFrame(frame);
  // The placeholder has to vanish with the first character and return when the text is emptied, so
  // a text change asks for a redraw. The block holds a bare this, which is why the destructor must
  // remove the observer.
  NSNotificationCenter::defaultCenter().addObserver(this, UITextViewTextDidChangeNotification,
                                                    [this](const NSNotification& note) {
                                                      if (note.object().has_value()) setNeedsDisplay();
                                                    });
  setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  setScrollIndicatorInsets(UIEdgeInsetsMake(10, 0, 10, 8));
  setContentInset(UIEdgeInsetsZero);
  setScrollEnabled(true);
  // The status bar tap scrolls a view only when a single scroll view on screen accepts it, so this
  // one stands back.
  setScrollsToTop(false);
  setUserInteractionEnabled(true);
  setFont(UIFont::systemFontOfSize(16));
  setTextColor(UIColor::blackColor());
  setBackgroundColor(UIColor::whiteColor());
  setKeyboardAppearance(UIKeyboardAppearanceDefault);
  setKeyboardType(UIKeyboardTypeDefault);
  setReturnKeyType(UIReturnKeyDefault);
  setTextAlignment(NSTextAlignmentLeft);
}

EaseTextView::~EaseTextView() { NSNotificationCenter::defaultCenter().removeObserver(this); }

void EaseTextView::setPlaceHolder(const std::string& text) {
  // Setting the same text again costs no redraw.
  if (text == placeHolder_) return;
  placeHolder_ = text;
  setNeedsDisplay();
}

void EaseTextView::setPlaceHolderTextColor(const UIColor& color) {
  placeHolderTextColor_ = color;
  setNeedsDisplay();
}

std::size_t EaseTextView::numberOfLinesOfText() const {
  // An estimate from the character count alone; line breaks and glyph widths play no part. With 33
  // characters to a line, 40 characters give 40 / 33 + 1 = 2 lines, and empty text counts as one.
  return NSStringUtf16::length(text()) / maxCharactersPerLine() + 1;
}

std::string EaseTextView::displayedPlaceHolder() const {
  // A placeholder over the limit is cut to eight below it, trimmed so that no space stands before
  // the dots, and ended with three dots. With a limit of 33, a text of 40 keeps its first 25 and
  // comes to at most 28. The subtraction is unsigned, so the limit must not be under 8.
  const std::size_t limit = maxCharactersPerLine();
  if (NSStringUtf16::length(placeHolder_) <= limit) return placeHolder_;
  return trimmedPlaceholder(NSStringUtf16::substringToIndex(placeHolder_, limit - 8)) + "...";
}

void EaseTextView::drawRect(const CGRect& rect) {
  UITextView::drawRect(rect);
  // The placeholder is drawn only while there is no text, and it takes the view's current font and
  // alignment.
  if (!text().empty() || placeHolder_.empty()) return;
  NSParagraphStyle style;
  style.setLineBreakMode(NSLineBreakByTruncatingTail);
  style.setAlignment(textAlignment());
  NSAttributeDictionary attributes;
  attributes.font = font();
  attributes.foregroundColor = placeHolderTextColor_;
  attributes.paragraphStyle = style;
  NSStringDrawing::drawInRect(displayedPlaceHolder(), CGRectMake(10, 7, rect.size.width, rect.size.height),
                              attributes);
}

// MARK: bar

std::shared_ptr<EaseChatToolbar> EaseChatToolbar::create(const CGRect& frame, CGFloat horizontalPadding,
                                                         CGFloat verticalPadding, CGFloat inputViewMinHeight,
                                                         CGFloat inputViewMaxHeight, long type) {
  // Raises a frame too low for the text view and its padding: with a padding of 5 and a lowest
  // height of 36, a frame 40 high becomes 46. This must come before construction, because the
  // subviews are measured from the bounds.
  CGRect fitted = frame;
  fitted.size.height = std::max(fitted.size.height, verticalPadding * 2 + inputViewMinHeight);
  return construct<EaseChatToolbar>(fitted, horizontalPadding, verticalPadding, inputViewMinHeight,
                                    inputViewMaxHeight, type);
}

EaseChatToolbar::EaseChatToolbar(CGFloat horizontalPadding, CGFloat verticalPadding, CGFloat inputViewMinHeight,
                                 CGFloat inputViewMaxHeight, long type)
    : horizontalPadding_(horizontalPadding),
      verticalPadding_(verticalPadding),
      inputViewMinHeight_(inputViewMinHeight),
      inputViewMaxHeight_(inputViewMaxHeight),
      chatBarType_(type) {}

EaseChatToolbar::~EaseChatToolbar() {
  // The keyboard observer holds a bare this and must go with the bar. The text view may be held
  // elsewhere and live longer, so it is also told to forget its delegate.
  NSNotificationCenter::defaultCenter().removeObserver(this);
  if (inputTextView_) inputTextView_->setDelegate({});
}

void EaseChatToolbar::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  // This notification comes when the keyboard appears, leaves or changes height, so one observer
  // covers all three.
  NSNotificationCenter::defaultCenter().addObserver(
      this, UIKeyboardWillChangeFrameNotification,
      [this](const NSNotification& notification) { chatKeyboardWillChangeFrame(notification); });
  setupSubviews();
}

void EaseChatToolbar::setupSubviews() {
  // The order of the steps counts. The text view must exist before the left items, which move its
  // left edge; the record button then copies the frame that results; the right items come last and
  // narrow both.
  const CGRect bounds = this->bounds();
  const CGFloat width = bounds.size.width;
  auto self = std::static_pointer_cast<EaseChatToolbar>(shared());
  std::weak_ptr<EaseChatToolbar> weak = self;

  backgroundImageView_ = UIImageView::create(bounds);
  backgroundImageView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  backgroundImageView_->setBackgroundColor(UIColor::clearColor());
  if (auto image = kitImage("messageToolbarBg")) {
    // The top 10 points of the picture keep their height, and the part below them stretches as the
    // bar grows.
    backgroundImageView_->setImage(image->stretchableImageWithLeftCapWidth(0, 10));
  }
  addSubview(backgroundImageView_);

  toolbarView_ = UIView::create(bounds);
  toolbarView_->setBackgroundColor(UIColor::clearColor());
  addSubview(toolbarView_);

  // Only the vertical position and the height given here last. The left items set a new origin and
  // the right items a new width before this method ends.
  inputTextView_ = EaseTextView::create(CGRectMake(horizontalPadding_, verticalPadding_,
                                                   width - verticalPadding_ * 2,
                                                   bounds.size.height - verticalPadding_ * 2));
  inputTextView_->setAutoresizingMask(UIViewAutoresizingFlexibleHeight);
  inputTextView_->setScrollEnabled(true);
  inputTextView_->setReturnKeyType(UIReturnKeySend);
  // The send key stays disabled while the text view is empty.
  inputTextView_->setEnablesReturnKeyAutomatically(true);
  inputTextView_->setDelegate(std::static_pointer_cast<UITextViewDelegate>(self));
  inputTextView_->setBackgroundColor(UIColor::whiteColor());
  inputTextView_->layer().setBorderColor(UIColor::colorWithWhite(0.8, 1));
  inputTextView_->layer().setBorderWidth(0.65);
  inputTextView_->layer().setCornerRadius(6);
  // Held within the heights the row allows, so the first keystroke does not move a bar whose text
  // measures a fraction under its lowest height.
  previousTextViewContentHeight_ = std::min(std::max(getTextViewContentH(), inputViewMinHeight_), inputViewMaxHeight_);
  toolbarView_->addSubview(inputTextView_);

  styleChangeButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  styleChangeButton_->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
  styleChangeButton_->setImage(kitImage("chatBar_record"), UIControlStateNormal);
  styleChangeButton_->setImage(kitImage("chatBar_keyboard"), UIControlStateSelected);
  styleChangeButton_->addTarget(self, &EaseChatToolbar::styleButtonAction, UIControlEventTouchUpInside);
  // This button has no panel behind it, hence the null view. The record button does not exist yet,
  // which matchRecordButtonToInput allows for.
  setInputViewLeftItems({std::make_shared<EaseChatToolbarItem>(styleChangeButton_, nullptr)});

  recordButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  // Lies exactly over the text view and starts hidden, so that the two can trade places without a
  // new layout.
  recordButton_->setFrame(inputTextView_->frame());
  recordButton_->layer().setBorderColor(UIColor_HexRGB::colorFromHexRGB("e1e1e1"));
  recordButton_->layer().setBorderWidth(1);
  recordButton_->layer().setCornerRadius(4);
  recordButton_->titleLabel()->setFont(UIFont::systemFontOfSize(15));
  recordButton_->setTitleColor(UIColor::darkGrayColor(), UIControlStateNormal);
  if (auto image = kitImage("chatBar_recordBg")) {
    recordButton_->setBackgroundImage(image->stretchableImageWithLeftCapWidth(10, 10), UIControlStateNormal);
  }
  if (auto image = kitImage("chatBar_recordSelectedBg")) {
    recordButton_->setBackgroundImage(image->stretchableImageWithLeftCapWidth(10, 10), UIControlStateHighlighted);
  }
  recordButton_->setTitle(ChatKitResources::localizedString("message.toolBar.record.touch"), UIControlStateNormal);
  recordButton_->setTitle(ChatKitResources::localizedString("message.toolBar.record.send"),
                          UIControlStateHighlighted);
  recordButton_->setHidden(true);
  // One press runs through these events: touch down, perhaps dragging out and back in, then a
  // release inside or outside. The highlighted title set above shows while the finger is held on
  // the button.
  recordButton_->addTarget(self, &EaseChatToolbar::recordButtonTouchDown, UIControlEventTouchDown);
  recordButton_->addTarget(self, &EaseChatToolbar::recordButtonTouchUpOutside, UIControlEventTouchUpOutside);
  recordButton_->addTarget(self, &EaseChatToolbar::recordButtonTouchUpInside, UIControlEventTouchUpInside);
  recordButton_->addTarget(self, &EaseChatToolbar::recordDragOutside, UIControlEventTouchDragExit);
  recordButton_->addTarget(self, &EaseChatToolbar::recordDragInside, UIControlEventTouchDragEnter);
  // A touch the system takes away (a call comes in) must not leave a recording running.
  recordButton_->addTarget(self, &EaseChatToolbar::recordButtonTouchCancel, UIControlEventTouchCancel);
  toolbarView_->addSubview(recordButton_);

  // The emotion and more buttons: a picture per state, the keyboard's while their panel shows.
  const auto panelButton = [&](const char* normal, const char* highlighted, void (EaseChatToolbar::*action)()) {
    // No frame is set; setInputViewRightItems gives a button without a size the default width and
    // the row's inner height.
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
    button->setBackgroundColor(UIColor::clearColor());
    button->setImage(kitImage(normal), UIControlStateNormal);
    button->setImage(kitImage(highlighted), UIControlStateHighlighted);
    button->setImage(kitImage("chatBar_keyboard"), UIControlStateSelected);
    button->addTarget(self, action, UIControlEventTouchUpInside);
    return button;
  };
  faceButton_ = panelButton("chatBar_face", "chatBar_faceSelected", &EaseChatToolbar::faceButtonAction);
  // Asking for the panel here creates it at once, but it is not added to the bar by this method.
  auto faceItem = std::make_shared<EaseChatToolbarItem>(faceButton_, faceView());
  moreButton_ = panelButton("chatBar_more", "chatBar_moreSelected", &EaseChatToolbar::moreButtonAction);
  auto moreItem = std::make_shared<EaseChatToolbarItem>(moreButton_, moreView());

  setInputViewRightItems({faceItem, moreItem});
}

std::shared_ptr<UIView> EaseChatToolbar::faceView() {
  if (!faceView_) {
    // The panel's top is the lower edge of the button row, so toolbarView_ has to be made first.
    auto panel = EaseFaceView::create(CGRectMake(0, CGRectGetMaxY(toolbarView_->frame()), frame().size.width, 180));
    panel->setDelegate(std::static_pointer_cast<EMFaceDelegate>(std::static_pointer_cast<EaseChatToolbar>(shared())));
    panel->setBackgroundColor(UIColor::colorWithRed(240 / 255.0, 242 / 255.0, 247 / 255.0, 1));
    panel->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
    faceView_ = panel;
  }
  return faceView_;
}

std::shared_ptr<UIView> EaseChatToolbar::moreView() {
  if (!moreView_) {
    // The height of 80 is only a request, as the panel makes itself 150 high for types 0 and 1.
    // Its delegate is not set here; setDelegate passes it on once the host gives one.
    auto panel = EaseChatBarMoreView::create(
        CGRectMake(0, CGRectGetMaxY(toolbarView_->frame()), frame().size.width, 80), chatBarType_);
    panel->setBackgroundColor(UIColor::colorWithRed(240 / 255.0, 242 / 255.0, 247 / 255.0, 1));
    panel->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
    moreView_ = panel;
  }
  return moreView_;
}

std::shared_ptr<UIView> EaseChatToolbar::recordView() {
  // At a width of 140 and x = 90, it is centred on a screen 320 points wide.
  if (!recordView_) recordView_ = EaseRecordView::create(CGRectMake(90, 130, 140, 140));
  return recordView_;
}

void EaseChatToolbar::setFaceView(std::shared_ptr<UIView> view) {
  // The stored view and the button's item must change together, or the item would go on pointing
  // at the former panel. After a null view, the next call of faceView builds the standard panel
  // again.
  faceView_ = std::move(view);
  pointItemAt(faceButton_, faceView_);
}

void EaseChatToolbar::setMoreView(std::shared_ptr<UIView> view) {
  moreView_ = std::move(view);
  pointItemAt(moreButton_, moreView_);
}

void EaseChatToolbar::pointItemAt(const std::shared_ptr<UIButton>& button, const std::shared_ptr<UIView>& view) {
  // Items are matched by the identity of their button. If the host has put in right items without
  // this button, nothing changes.
  for (const auto& item : rightItems_) {
    if (item->button() == button) item->button2View = view;
  }
}

void EaseChatToolbar::setDelegate(std::weak_ptr<EMChatToolbarDelegate> delegate) {
  delegate_ = delegate;
  // The more panel may be a view of the host's own, in which case the first cast gives null and
  // nothing is passed on. The second cast gives null when the delegate does not also implement the
  // panel's interface, and the panel then has no delegate.
  if (auto more = std::dynamic_pointer_cast<EaseChatBarMoreView>(moreView_)) {
    more->setDelegate(std::dynamic_pointer_cast<EaseChatBarMoreViewDelegate>(delegate.lock()));
  }
}

void EaseChatToolbar::setInputViewLeftItems(const std::vector<std::shared_ptr<EaseChatToolbarItem>>& items) {
  // The former items' buttons and panels leave the screen before the list is cleared, while they
  // can still be reached.
  for (const auto& item : leftItems_) {
    if (item->button()) item->button()->removeFromSuperview();
    if (item->button2View) item->button2View->removeFromSuperview();
  }
  leftItems_.clear();
  const CGFloat rowHeight = toolbarView_->frame().size.height;
  const CGFloat itemHeight = rowHeight - verticalPadding_ * 2;
  CGFloat x = 5;
  for (const auto& item : items) {
    // An entry without a button is skipped: it takes no space and is not kept in the list.
    if (!item || !item->button()) continue;
    CGRect frame = item->button()->frame();
    // A size the host has set is respected; only a zero height or width is filled in. Either way
    // the button is centred vertically in the row.
    if (frame.size.height == 0) frame.size.height = itemHeight;
    if (frame.size.width == 0) frame.size.width = 26;
    frame.origin = CGPointMake(x, (rowHeight - frame.size.height) / 2);
    item->button()->setFrame(frame);
    toolbarView_->addSubview(item->button());
    leftItems_.push_back(item);
    // With a horizontal padding of 8, one button 26 wide moves x from 5 to 39, where the text view
    // then begins.
    x += frame.size.width + horizontalPadding_;
  }
  CGRect input = inputTextView_->frame();
  // The right edge is read before the origin moves, so new left items shift only the left edge and
  // leave the right items' space alone.
  const CGFloat right = CGRectGetMaxX(input);
  input.origin.x = x;
  input.size.width = right - x;
  inputTextView_->setFrame(input);
  matchRecordButtonToInput();
}

void EaseChatToolbar::setInputViewRightItems(const std::vector<std::shared_ptr<EaseChatToolbarItem>>& items) {
  for (const auto& item : rightItems_) {
    if (item->button()) item->button()->removeFromSuperview();
    if (item->button2View) item->button2View->removeFromSuperview();
  }
  rightItems_.clear();
  const CGFloat rowHeight = toolbarView_->frame().size.height;
  const CGFloat itemHeight = rowHeight - verticalPadding_ * 2;
  // Works inwards from the right. In a row 320 wide with a padding of 8 it starts at 317; the last
  // button lands at 291 and the one before it at 257, leaving the edge at 249.
  CGFloat edge = toolbarView_->frame().size.width - horizontalPadding_ + 5;
  // Runs backwards so that the last item given stands furthest right. rightItems_ therefore holds
  // the items in the reverse of the order given.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const auto& item = *it;
    if (!item || !item->button()) continue;
    CGRect frame = item->button()->frame();
    if (frame.size.height == 0) frame.size.height = itemHeight;
    if (frame.size.width == 0) frame.size.width = 26;
    edge -= frame.size.width;
    frame.origin = CGPointMake(edge, (rowHeight - frame.size.height) / 2);
    edge -= horizontalPadding_;
    item->button()->setFrame(frame);
    toolbarView_->addSubview(item->button());
    rightItems_.push_back(item);
  }
  CGRect input = inputTextView_->frame();
  // The edge already has the padding taken off. With the text view starting at 39 and the edge at
  // 249, its width is 210.
  input.size.width = edge - input.origin.x;
  inputTextView_->setFrame(input);
  matchRecordButtonToInput();
}

void EaseChatToolbar::matchRecordButtonToInput() {
  // Null during set-up, when the left items are placed before the record button is made.
  if (!recordButton_) return;
  CGRect record = recordButton_->frame();
  // Only the horizontal position and the width are copied; the button keeps its own vertical
  // position and height whatever those of the text view are.
  record.origin.x = inputTextView_->frame().origin.x;
  record.size.width = inputTextView_->frame().size.width;
  recordButton_->setFrame(record);
}
