#pragma once

#include <any>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/chatkit/EaseFaceView.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIView.h"

class EaseChatBarMoreView;
class EaseRecordView;
class NSNotification;
class UIButton;
class UIImageView;

// The input bar's text view: a placeholder while empty, the bar's font and look.
class EaseTextView : public UITextView {
 public:
  static std::shared_ptr<EaseTextView> create(const CGRect& frame = CGRectZero) {
    return construct<EaseTextView>(frame);
  }
  ~EaseTextView() override;

  const std::string& placeHolder() const { return placeHolder_; }
  void setPlaceHolder(const std::string& text);
  UIColor placeHolderTextColor() const { return placeHolderTextColor_; }
  void setPlaceHolderTextColor(const UIColor& color);
  // 33 characters a line on a phone.
  static std::size_t maxCharactersPerLine() { return 33; }
  std::size_t numberOfLinesOfText() const;
  // The placeholder as drawn: one longer than a line is cut and ends in "...".
  std::string displayedPlaceHolder() const;

  void drawRect(const CGRect& rect) override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::string placeHolder_;
  UIColor placeHolderTextColor_ = UIColor::lightGrayColor();
};

// One button of the bar's row and the panel it opens (none for the voice button).
class EaseChatToolbarItem final {
 public:
  EaseChatToolbarItem(std::shared_ptr<UIButton> button, std::shared_ptr<UIView> view)
      : button_(std::move(button)), button2View(std::move(view)) {}
  const std::shared_ptr<UIButton>& button() const { return button_; }

 private:
  std::shared_ptr<UIButton> button_;

 public:
  std::shared_ptr<UIView> button2View;
};

// The chat screen's answers to the bar. Only the first is required; the others do nothing by
// default, and the two questions answer "not handled", as a delegate without them would.
class EMChatToolbarDelegate {
 public:
  virtual ~EMChatToolbarDelegate() = default;
  virtual void chatToolbarDidChangeFrameToHeight(CGFloat toHeight) = 0;
  virtual void inputTextViewDidBeginEditing(EaseTextView& inputTextView) { (void)inputTextView; }
  virtual void inputTextViewWillBeginEditing(EaseTextView& inputTextView) { (void)inputTextView; }
  virtual void didSendText(const std::string& text) { (void)text; }
  // A big emotion: its title and {"em_emotion": std::shared_ptr<EaseEmotion>}.
  virtual void didSendTextWithExt(const std::string& text, const std::map<std::string, std::any>& ext) {
    (void)text;
    (void)ext;
  }
  // true: the delegate dealt with the "@" and the bar does not insert it.
  virtual bool didInputAtInLocation(std::size_t location) {
    (void)location;
    return false;
  }
  // true: the delegate dealt with the deletion and the bar does not delete.
  virtual bool didDeleteCharacterFromLocation(std::size_t location) {
    (void)location;
    return false;
  }
  virtual void didSendFace(const std::string& faceLocalPath) { (void)faceLocalPath; }
  virtual void didStartRecordingVoiceAction(UIView& recordView) { (void)recordView; }
  virtual void didCancelRecordingVoiceAction(UIView& recordView) { (void)recordView; }
  virtual void didFinishRecoingVoiceAction(UIView& recordView) { (void)recordView; }
  virtual void didDragOutsideAction(UIView& recordView) { (void)recordView; }
  virtual void didDragInsideAction(UIView& recordView) { (void)recordView; }
};

// The strip at the bottom of the chat screen: voice button, growing text view (or the record
// button in voice mode), emotion and more buttons, and under them the emotion panel, the more
// panel or the keyboard's space. It grows upwards and tells its delegate every new height.
class EaseChatToolbar : public UIView, public UITextViewDelegate, public EMFaceDelegate {
 public:
  // type: 0 one-to-one chat, 1 group chat or chat room.
  static std::shared_ptr<EaseChatToolbar> create(const CGRect& frame, long type) {
    return create(frame, 8, 5, 36, 150, type);
  }
  static std::shared_ptr<EaseChatToolbar> create(const CGRect& frame, CGFloat horizontalPadding,
                                                 CGFloat verticalPadding, CGFloat inputViewMinHeight,
                                                 CGFloat inputViewMaxHeight, long type);
  EaseChatToolbar(CGFloat horizontalPadding, CGFloat verticalPadding, CGFloat inputViewMinHeight,
                  CGFloat inputViewMaxHeight, long type);
  ~EaseChatToolbar() override;

  // 46: a row whose text view has its lowest height.
  static CGFloat defaultHeight() { return 46; }

  std::shared_ptr<EMChatToolbarDelegate> delegate() const { return delegate_.lock(); }
  // Also the more panel's delegate when the delegate answers to it.
  void setDelegate(std::weak_ptr<EMChatToolbarDelegate> delegate);

  long chatBarType() const { return chatBarType_; }
  CGFloat horizontalPadding() const { return horizontalPadding_; }
  CGFloat verticalPadding() const { return verticalPadding_; }
  CGFloat inputViewMinHeight() const { return inputViewMinHeight_; }
  CGFloat inputViewMaxHeight() const { return inputViewMaxHeight_; }
  const std::shared_ptr<EaseTextView>& inputTextView() const { return inputTextView_; }
  const std::shared_ptr<UIView>& toolbarView() const { return toolbarView_; }
  const std::shared_ptr<UIButton>& recordButton() const { return recordButton_; }
  const std::shared_ptr<UIButton>& styleChangeButton() const { return styleChangeButton_; }
  const std::shared_ptr<UIButton>& faceButton() const { return faceButton_; }
  const std::shared_ptr<UIButton>& moreButton() const { return moreButton_; }
  const std::shared_ptr<UIView>& activityButtomView() const { return activityButtomView_; }
  CGFloat previousTextViewContentHeight() const { return previousTextViewContentHeight_; }

  std::shared_ptr<UIView> faceView();
  std::shared_ptr<UIView> moreView();
  std::shared_ptr<UIView> recordView();
  void setFaceView(std::shared_ptr<UIView> view);
  void setMoreView(std::shared_ptr<UIView> view);
  void setRecordView(std::shared_ptr<UIView> view) { recordView_ = std::move(view); }

  bool isViewAppear() const { return isViewAppear_; }
  void setIsViewAppear(bool appear) { isViewAppear_ = appear; }
  // The bottom area as the keyboard really is now. The bar follows no keyboard change while its
  // screen is away, so its screen calls this on coming back: a keyboard that went meanwhile leaves
  // no raised bar over an empty band. A shown panel keeps its place.
  void followShownKeyboard();

  const std::vector<std::shared_ptr<EaseChatToolbarItem>>& inputViewLeftItems() const { return leftItems_; }
  void setInputViewLeftItems(const std::vector<std::shared_ptr<EaseChatToolbarItem>>& items);
  const std::vector<std::shared_ptr<EaseChatToolbarItem>>& inputViewRightItems() const { return rightItems_; }
  void setInputViewRightItems(const std::vector<std::shared_ptr<EaseChatToolbarItem>>& items);

  // Closes the keyboard and any panel; voice mode stays. Whether a first responder inside gave up.
  bool endEditing(bool force);
  void willShowBottomView(const std::shared_ptr<UIView>& bottomView);
  void cancelTouchRecord();

  // The row's buttons, as their touches call them.
  void styleButtonAction();
  void faceButtonAction();
  void moreButtonAction();

  // UITextViewDelegate
  bool textViewShouldBeginEditing(UITextView& textView) override;
  void textViewDidBeginEditing(UITextView& textView) override;
  void textViewDidEndEditing(UITextView& textView) override;
  bool shouldChangeTextInRange(UITextView& textView, NSRange range, const std::string& text) override;
  void textViewDidChange(UITextView& textView) override;

  // EMFaceDelegate
  void selectedFacialView(const std::string& text, bool isDelete) override;
  void sendFace() override;
  void sendFaceWithEmotion(const std::shared_ptr<EaseEmotion>& emotion) override;

  // Removes `length` UTF-16 units just before the selection's start, when it is past the start.
  NSMutableAttributedString& backspaceText(NSMutableAttributedString& text, std::size_t length) const;
  // How many UTF-16 units the emotion panel's delete key removes before the caret.
  static std::size_t deleteKeyLength(const std::string& text, std::size_t caret);

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void setupSubviews();
  void matchRecordButtonToInput();
  void pointItemAt(const std::shared_ptr<UIButton>& button, const std::shared_ptr<UIView>& view);
  CGFloat getTextViewContentH() const;
  void willShowInputTextViewToHeight(CGFloat toHeight);
  void measureAndApply();
  void willShowBottomHeight(CGFloat bottomHeight);
  void willShowBottomViewInternal(const std::shared_ptr<UIView>& bottomView);
  void chatKeyboardWillChangeFrame(const NSNotification& notification);
  void willShowKeyboardFromFrame(const CGRect& beginFrame, const CGRect& toFrame);
  CGFloat keyboardHeightAboveBottomEdge(const CGRect& keyboardFrame) const;
  void showRecordMode(bool voice);
  void toggleRightButton(const std::shared_ptr<UIButton>& pressed);
  void recordButtonTouchDown();
  void recordButtonTouchUpOutside();
  void recordButtonTouchUpInside();
  void recordButtonTouchCancel();
  void recordDragOutside();
  void recordDragInside();

  std::weak_ptr<EMChatToolbarDelegate> delegate_;
  CGFloat horizontalPadding_;
  CGFloat verticalPadding_;
  CGFloat inputViewMinHeight_;
  CGFloat inputViewMaxHeight_;
  long chatBarType_;
  std::shared_ptr<UIImageView> backgroundImageView_;
  std::shared_ptr<UIView> toolbarView_;
  std::shared_ptr<EaseTextView> inputTextView_;
  std::shared_ptr<UIButton> styleChangeButton_;
  std::shared_ptr<UIButton> recordButton_;
  std::shared_ptr<UIButton> faceButton_;
  std::shared_ptr<UIButton> moreButton_;
  std::vector<std::shared_ptr<EaseChatToolbarItem>> leftItems_;
  std::vector<std::shared_ptr<EaseChatToolbarItem>> rightItems_;
  std::shared_ptr<UIView> faceView_;
  std::shared_ptr<UIView> moreView_;
  std::shared_ptr<UIView> recordView_;
  std::shared_ptr<UIView> activityButtomView_;
  CGFloat previousTextViewContentHeight_ = 0;
  bool isViewAppear_ = false;
};
