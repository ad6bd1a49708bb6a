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

// The platform's animation option "begin from the current state".
constexpr unsigned kBeginFromCurrentState = 1u << 2;

std::shared_ptr<UIImage> kitImage(const char* name) {
  return UIImage::imageNamed(std::string("TolvaneResource.bundle/") + name);
}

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
  NSNotificationCenter::defaultCenter().addObserver(this, UITextViewTextDidChangeNotification,
                                                    [this](const NSNotification& note) {
                                                      if (note.object().has_value()) setNeedsDisplay();
                                                    });
  setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  setScrollIndicatorInsets(UIEdgeInsetsMake(10, 0, 10, 8));
  setContentInset(UIEdgeInsetsZero);
  setScrollEnabled(true);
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
  if (text == placeHolder_) return;
  placeHolder_ = text;
  setNeedsDisplay();
}

void EaseTextView::setPlaceHolderTextColor(const UIColor& color) {
  placeHolderTextColor_ = color;
  setNeedsDisplay();
}

std::size_t EaseTextView::numberOfLinesOfText() const {
  return NSStringUtf16::length(text()) / maxCharactersPerLine() + 1;
}

std::string EaseTextView::displayedPlaceHolder() const {
  const std::size_t limit = maxCharactersPerLine();
  if (NSStringUtf16::length(placeHolder_) <= limit) return placeHolder_;
  return trimmedPlaceholder(NSStringUtf16::substringToIndex(placeHolder_, limit - 8)) + "...";
}

void EaseTextView::drawRect(const CGRect& rect) {
  UITextView::drawRect(rect);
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
  NSNotificationCenter::defaultCenter().removeObserver(this);
  if (inputTextView_) inputTextView_->setDelegate({});
}

void EaseChatToolbar::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  NSNotificationCenter::defaultCenter().addObserver(
      this, UIKeyboardWillChangeFrameNotification,
      [this](const NSNotification& notification) { chatKeyboardWillChangeFrame(notification); });
  setupSubviews();
}

void EaseChatToolbar::setupSubviews() {
  const CGRect bounds = this->bounds();
  const CGFloat width = bounds.size.width;
  auto self = std::static_pointer_cast<EaseChatToolbar>(shared());
  std::weak_ptr<EaseChatToolbar> weak = self;

  backgroundImageView_ = UIImageView::create(bounds);
  backgroundImageView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  backgroundImageView_->setBackgroundColor(UIColor::clearColor());
  if (auto image = kitImage("messageToolbarBg")) {
    backgroundImageView_->setImage(image->stretchableImageWithLeftCapWidth(0, 10));
  }
  addSubview(backgroundImageView_);

  toolbarView_ = UIView::create(bounds);
  toolbarView_->setBackgroundColor(UIColor::clearColor());
  addSubview(toolbarView_);

  inputTextView_ = EaseTextView::create(CGRectMake(horizontalPadding_, verticalPadding_,
                                                   width - verticalPadding_ * 2,
                                                   bounds.size.height - verticalPadding_ * 2));
  inputTextView_->setAutoresizingMask(UIViewAutoresizingFlexibleHeight);
  inputTextView_->setScrollEnabled(true);
  inputTextView_->setReturnKeyType(UIReturnKeySend);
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
  setInputViewLeftItems({std::make_shared<EaseChatToolbarItem>(styleChangeButton_, nullptr)});

  recordButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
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
  auto faceItem = std::make_shared<EaseChatToolbarItem>(faceButton_, faceView());
  moreButton_ = panelButton("chatBar_more", "chatBar_moreSelected", &EaseChatToolbar::moreButtonAction);
  auto moreItem = std::make_shared<EaseChatToolbarItem>(moreButton_, moreView());

  setInputViewRightItems({faceItem, moreItem});
}

std::shared_ptr<UIView> EaseChatToolbar::faceView() {
  if (!faceView_) {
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
    auto panel = EaseChatBarMoreView::create(
        CGRectMake(0, CGRectGetMaxY(toolbarView_->frame()), frame().size.width, 80), chatBarType_);
    panel->setBackgroundColor(UIColor::colorWithRed(240 / 255.0, 242 / 255.0, 247 / 255.0, 1));
    panel->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
    moreView_ = panel;
  }
  return moreView_;
}

std::shared_ptr<UIView> EaseChatToolbar::recordView() {
  if (!recordView_) recordView_ = EaseRecordView::create(CGRectMake(90, 130, 140, 140));
  return recordView_;
}

void EaseChatToolbar::setFaceView(std::shared_ptr<UIView> view) {
  faceView_ = std::move(view);
  pointItemAt(faceButton_, faceView_);
}

void EaseChatToolbar::setMoreView(std::shared_ptr<UIView> view) {
  moreView_ = std::move(view);
  pointItemAt(moreButton_, moreView_);
}

void EaseChatToolbar::pointItemAt(const std::shared_ptr<UIButton>& button, const std::shared_ptr<UIView>& view) {
  for (const auto& item : rightItems_) {
    if (item->button() == button) item->button2View = view;
  }
}

void EaseChatToolbar::setDelegate(std::weak_ptr<EMChatToolbarDelegate> delegate) {
  delegate_ = delegate;
  if (auto more = std::dynamic_pointer_cast<EaseChatBarMoreView>(moreView_)) {
    more->setDelegate(std::dynamic_pointer_cast<EaseChatBarMoreViewDelegate>(delegate.lock()));
  }
}

void EaseChatToolbar::setInputViewLeftItems(const std::vector<std::shared_ptr<EaseChatToolbarItem>>& items) {
  for (const auto& item : leftItems_) {
    if (item->button()) item->button()->removeFromSuperview();
    if (item->button2View) item->button2View->removeFromSuperview();
  }
  leftItems_.clear();
  const CGFloat rowHeight = toolbarView_->frame().size.height;
  const CGFloat itemHeight = rowHeight - verticalPadding_ * 2;
  CGFloat x = 5;
  for (const auto& item : items) {
    if (!item || !item->button()) continue;
    CGRect frame = item->button()->frame();
    if (frame.size.height == 0) frame.size.height = itemHeight;
    if (frame.size.width == 0) frame.size.width = 26;
    frame.origin = CGPointMake(x, (rowHeight - frame.size.height) / 2);
    item->button()->setFrame(frame);
    toolbarView_->addSubview(item->button());
    leftItems_.push_back(item);
    x += frame.size.width + horizontalPadding_;
  }
  CGRect input = inputTextView_->frame();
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
  CGFloat edge = toolbarView_->frame().size.width - horizontalPadding_ + 5;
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
  input.size.width = edge - input.origin.x;
  inputTextView_->setFrame(input);
  matchRecordButtonToInput();
}

void EaseChatToolbar::matchRecordButtonToInput() {
  if (!recordButton_) return;
  CGRect record = recordButton_->frame();
  record.origin.x = inputTextView_->frame().origin.x;
  record.size.width = inputTextView_->frame().size.width;
  recordButton_->setFrame(record);
}

// MARK: heights

CGFloat EaseChatToolbar::getTextViewContentH() const {
  return std::ceil(inputTextView_->sizeThatFits(inputTextView_->frame().size).height);
}

void EaseChatToolbar::measureAndApply() { willShowInputTextViewToHeight(getTextViewContentH()); }

void EaseChatToolbar::willShowInputTextViewToHeight(CGFloat toHeight) {
  toHeight = std::min(std::max(toHeight, inputViewMinHeight_), inputViewMaxHeight_);
  if (toHeight == previousTextViewContentHeight_) return;
  const CGFloat change = toHeight - previousTextViewContentHeight_;
  CGRect rect = frame();
  rect.size.height += change;
  rect.origin.y -= change;
  setFrame(rect);
  CGRect row = toolbarView_->frame();
  row.size.height += change;
  toolbarView_->setFrame(row);
  const CGFloat contentHeight = inputTextView_->contentSize().height;
  const CGFloat offset = std::max<CGFloat>(0, (contentHeight - inputTextView_->frame().size.height) / 2);
  inputTextView_->setContentOffset(CGPointMake(0, offset), true);
  previousTextViewContentHeight_ = toHeight;
  if (auto delegate = delegate_.lock()) delegate->chatToolbarDidChangeFrameToHeight(frame().size.height);
}

void EaseChatToolbar::willShowBottomHeight(CGFloat bottomHeight) {
  const CGRect from = frame();
  const CGFloat toHeight = toolbarView_->frame().size.height + bottomHeight;
  if (bottomHeight == 0 && from.size.height == toolbarView_->frame().size.height) return;
  setFrame(CGRectMake(from.origin.x, CGRectGetMaxY(from) - toHeight, from.size.width, toHeight));
  if (auto delegate = delegate_.lock()) delegate->chatToolbarDidChangeFrameToHeight(toHeight);
}

void EaseChatToolbar::willShowBottomView(const std::shared_ptr<UIView>& bottomView) {
  willShowBottomViewInternal(bottomView);
}

void EaseChatToolbar::willShowBottomViewInternal(const std::shared_ptr<UIView>& bottomView) {
  if (bottomView == activityButtomView_) return;
  willShowBottomHeight(bottomView ? bottomView->frame().size.height : 0);
  if (bottomView) {
    CGRect rect = bottomView->frame();
    rect.origin.y = CGRectGetMaxY(toolbarView_->frame());
    bottomView->setFrame(rect);
    addSubview(bottomView);
  }
  if (activityButtomView_) activityButtomView_->removeFromSuperview();
  activityButtomView_ = bottomView;
}

void EaseChatToolbar::chatKeyboardWillChangeFrame(const NSNotification& notification) {
  if (!isViewAppear_) return;
  const Value& info = notification.userInfo();
  const CGRect end = UIKeyboard::rectFromUserInfo(info, UIKeyboardFrameEndUserInfoKey);
  const CGRect begin = UIKeyboard::rectFromUserInfo(info, UIKeyboardFrameBeginUserInfoKey);
  double duration = UIKeyboard::kAnimationDuration;
  long curve = UIKeyboard::kAnimationCurve;
  if (info.is_object()) {
    if (auto it = info.find(UIKeyboardAnimationDurationUserInfoKey); it != info.end() && it->is_number()) {
      duration = it->get<double>();
    }
    if (auto it = info.find(UIKeyboardAnimationCurveUserInfoKey); it != info.end() && it->is_number()) {
      curve = it->get<long>();
    }
  }
  std::weak_ptr<EaseChatToolbar> weak = std::static_pointer_cast<EaseChatToolbar>(shared());
  UIView::animateWithDuration(duration, 0, static_cast<UIViewAnimationOptions>((curve << 16) | kBeginFromCurrentState),
                              [weak, begin, end] {
                                if (auto self = weak.lock()) self->willShowKeyboardFromFrame(begin, end);
                              });
}

CGFloat EaseChatToolbar::keyboardHeightAboveBottomEdge(const CGRect& keyboardFrame) const {
  // The bar's bottom edge may stand above the screen's (the tall phone keeps 34 points free under
  // it, where the keyboard's own lower part already lies): only the part above the edge counts.
  auto window = this->window();
  if (!window) return keyboardFrame.size.height;
  const CGRect mine = convertRectToView(bounds(), nullptr);
  const CGFloat bottomOnScreen = window->frame().origin.y + CGRectGetMaxY(mine);
  return std::clamp<CGFloat>(bottomOnScreen - keyboardFrame.origin.y, 0, keyboardFrame.size.height);
}

void EaseChatToolbar::willShowKeyboardFromFrame(const CGRect& beginFrame, const CGRect& toFrame) {
  const CGFloat screenHeight = UIScreen::mainScreen().bounds().size.height;
  if (beginFrame.origin.y == screenHeight) {
    // Coming up from below: it takes the panel's place.
    willShowBottomHeight(keyboardHeightAboveBottomEdge(toFrame));
    if (activityButtomView_) activityButtomView_->removeFromSuperview();
    activityButtomView_ = nullptr;
  } else if (toFrame.origin.y == screenHeight) {
    willShowBottomHeight(0);
  } else {
    willShowBottomHeight(keyboardHeightAboveBottomEdge(toFrame));
  }
}

// MARK: buttons

void EaseChatToolbar::showRecordMode(bool voice) {
  std::weak_ptr<EaseChatToolbar> weak = std::static_pointer_cast<EaseChatToolbar>(shared());
  UIView::animateWithDuration(0.2, [weak, voice] {
    if (auto self = weak.lock()) {
      self->recordButton_->setHidden(!voice);
      self->inputTextView_->setHidden(voice);
    }
  });
}

void EaseChatToolbar::styleButtonAction() {
  styleChangeButton_->setSelected(!styleChangeButton_->isSelected());
  if (styleChangeButton_->isSelected()) {
    for (const auto& item : rightItems_) item->button()->setSelected(false);
    for (const auto& item : leftItems_) {
      if (item->button() != styleChangeButton_) item->button()->setSelected(false);
    }
    willShowBottomViewInternal(nullptr);
    // Voice mode drops what was typed; nothing is sent.
    inputTextView_->setText("");
    measureAndApply();
    inputTextView_->resignFirstResponder();
  } else {
    inputTextView_->becomeFirstResponder();
  }
  showRecordMode(styleChangeButton_->isSelected());
}

void EaseChatToolbar::toggleRightButton(const std::shared_ptr<UIButton>& pressed) {
  pressed->setSelected(!pressed->isSelected());
  std::shared_ptr<UIView> panel;
  for (const auto& item : rightItems_) {
    if (item->button() == pressed) {
      panel = item->button2View;
    } else {
      item->button()->setSelected(false);
    }
  }
  for (const auto& item : leftItems_) item->button()->setSelected(false);
  if (pressed->isSelected()) {
    inputTextView_->resignFirstResponder();
    willShowBottomViewInternal(panel);
    showRecordMode(false);
  } else {
    inputTextView_->becomeFirstResponder();
  }
}

void EaseChatToolbar::faceButtonAction() { toggleRightButton(faceButton_); }

void EaseChatToolbar::moreButtonAction() { toggleRightButton(moreButton_); }

bool EaseChatToolbar::endEditing(bool) {
  bool ended = true;
  if (auto responder = UIResponder::currentFirstResponder()) {
    if (auto view = std::dynamic_pointer_cast<UIView>(responder); view && view->isDescendantOfView(this)) {
      ended = view->resignFirstResponder();
    }
  }
  for (const auto& item : rightItems_) item->button()->setSelected(false);
  willShowBottomViewInternal(nullptr);
  return ended;
}

void EaseChatToolbar::cancelTouchRecord() {
  if (auto view = std::dynamic_pointer_cast<EaseRecordView>(recordView_)) {
    view->recordButtonTouchUpInside();
    view->removeFromSuperview();
  }
}

// MARK: record button

void EaseChatToolbar::recordButtonTouchDown() {
  if (auto delegate = delegate_.lock()) delegate->didStartRecordingVoiceAction(*recordView());
}

void EaseChatToolbar::recordButtonTouchUpOutside() {
  if (auto delegate = delegate_.lock()) delegate->didCancelRecordingVoiceAction(*recordView());
}

void EaseChatToolbar::recordButtonTouchCancel() { recordButtonTouchUpOutside(); }

void EaseChatToolbar::recordButtonTouchUpInside() {
  recordButton_->setEnabled(false);
  if (auto delegate = delegate_.lock()) delegate->didFinishRecoingVoiceAction(*recordView());
  recordButton_->setEnabled(true);
}

void EaseChatToolbar::recordDragOutside() {
  if (auto delegate = delegate_.lock()) delegate->didDragOutsideAction(*recordView());
}

void EaseChatToolbar::recordDragInside() {
  if (auto delegate = delegate_.lock()) delegate->didDragInsideAction(*recordView());
}

// MARK: text view

bool EaseChatToolbar::textViewShouldBeginEditing(UITextView&) {
  if (auto delegate = delegate_.lock()) delegate->inputTextViewWillBeginEditing(*inputTextView_);
  for (const auto& item : leftItems_) item->button()->setSelected(false);
  for (const auto& item : rightItems_) item->button()->setSelected(false);
  return true;
}

void EaseChatToolbar::textViewDidBeginEditing(UITextView&) {
  if (auto delegate = delegate_.lock()) delegate->inputTextViewDidBeginEditing(*inputTextView_);
}

void EaseChatToolbar::textViewDidEndEditing(UITextView& textView) { textView.resignFirstResponder(); }

bool EaseChatToolbar::shouldChangeTextInRange(UITextView& textView, NSRange range, const std::string& text) {
  auto delegate = delegate_.lock();
  if (text == "\n") {
    // The return key sends; a line break never goes in.
    if (delegate) {
      delegate->didSendText(textView.text());
      inputTextView_->setText("");
      measureAndApply();
    }
    return false;
  }
  if (text == "@") {
    if (delegate && delegate->didInputAtInLocation(range.location)) {
      measureAndApply();
      return false;
    }
    return true;
  }
  if (!text.empty()) return true;
  if (range.length == 1 && delegate && delegate->didDeleteCharacterFromLocation(range.location)) return false;
  return true;
}

void EaseChatToolbar::textViewDidChange(UITextView&) { measureAndApply(); }

// MARK: emotion panel

NSMutableAttributedString& EaseChatToolbar::backspaceText(NSMutableAttributedString& text, std::size_t length) const {
  const std::size_t start = inputTextView_->selectedRange().location;
  if (start > 0 && start <= text.length()) {
    const std::size_t count = std::min(length, start);
    text.deleteCharactersInRange(NSMakeRange(start - count, count));
  }
  return text;
}

// The last composed character before the caret, as the keyboard's delete key takes it. Counting two
// units whenever the two before the caret hold an emoji took a letter with a sign such as "℃" or
// "①" (the emoji test counts them) and, after one of them, the character typed next.
std::size_t EaseChatToolbar::deleteKeyLength(const std::string& text, std::size_t caret) {
  if (caret == 0) return 0;
  const NSRange last = NSStringUtf16::rangeOfComposedCharacterSequenceAtIndex(text, caret - 1);
  if (last.location == NSNotFound || last.location >= caret) return 1;
  return caret - last.location;
}

void EaseChatToolbar::selectedFacialView(const std::string& text, bool isDelete) {
  NSMutableAttributedString attributed(inputTextView_->attributedText());
  const std::size_t start = std::min(inputTextView_->selectedRange().location, attributed.length());
  if (!isDelete && !text.empty()) {
    const auto emoji = EaseEmotionEscape::sharedInstance().attStringFromTextForInputView(text, inputTextView_->font());
    attributed.insertAttributedString(emoji, start);
    inputTextView_->setAttributedText(attributed);
  } else {
    backspaceText(attributed, deleteKeyLength(attributed.string(), start));
    inputTextView_->setAttributedText(attributed);
  }
  measureAndApply();
}

void EaseChatToolbar::sendFace() {
  auto delegate = delegate_.lock();
  if (inputTextView_->text().empty() || !delegate) return;
  // The input view holds plain characters (emoji included), never picture attachments.
  delegate->didSendText(inputTextView_->text());
  inputTextView_->setText("");
  measureAndApply();
}

void EaseChatToolbar::sendFaceWithEmotion(const std::shared_ptr<EaseEmotion>& emotion) {
  if (!emotion) return;
  if (auto delegate = delegate_.lock()) {
    delegate->didSendTextWithExt(emotion->emotionTitle, {{"em_emotion", std::any(emotion)}});
    measureAndApply();
  }
}
