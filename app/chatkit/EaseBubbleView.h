#pragma once

#include <memory>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIView.h"

class UIImageView;
class UILabel;

// The bubble of one chat row, set up once for one message kind and one direction. Its subviews
// stand around an inner margin; only the kind's own subviews exist. Frames are worked out in
// layoutSubviews from the margin, so a margin change is one stored value and one relayout.
class EaseBubbleView : public UIView {
 public:
  enum class Kind { None, Text, ImageText, Image, Gif, Video, Location, Voice, File };

  // Spacing shared by the chat rows (EaseMessageCellPadding).
  static constexpr CGFloat kPadding = 10;
  // Emotion bubbles are never wider than this.
  static constexpr CGFloat kGifMaxWidth = 100;

  static std::shared_ptr<EaseBubbleView> initWithMargin(const UIEdgeInsets& margin, bool isSender) {
    return construct<EaseBubbleView>(CGRectZero, margin, isSender);
  }
  EaseBubbleView(const UIEdgeInsets& margin, bool isSender) : margin_(margin), isSender_(isSender) {}

  const UIEdgeInsets& margin() const { return margin_; }
  bool isSender() const { return isSender_; }
  Kind kind() const { return kind_; }

  // Fills the bubble; made on first use.
  const std::shared_ptr<UIImageView>& backgroundImageView();

  void setupTextBubbleView();
  void setupImageTextBubbleView();
  void setupImageBubbleView();
  void setupGifBubbleView();
  void setupVideoBubbleView();
  void setupLocationBubbleView();
  void setupVoiceBubbleView();
  void setupFileBubbleView();

  // Equal insets change nothing; others are stored and the kind lays out again. Picture, emotion
  // and share-card bubbles store the margin without moving anything.
  void updateTextMargin(const UIEdgeInsets& margin) { updateMargin(margin); }
  void updateImageTextMargin(const UIEdgeInsets& margin) { updateMargin(margin); }
  void updateImageMargin(const UIEdgeInsets& margin) { updateMargin(margin); }
  void updateGifMargin(const UIEdgeInsets& margin) { updateMargin(margin); }
  void updateVideoMargin(const UIEdgeInsets& margin) { updateMargin(margin); }
  void updateLocationMargin(const UIEdgeInsets& margin) { updateMargin(margin); }
  void updateVoiceMargin(const UIEdgeInsets& margin) { updateMargin(margin); }
  void updateFileMargin(const UIEdgeInsets& margin) { updateMargin(margin); }

  // The width the content asks for at the bubble's height, at most maxWidth (text, emotion,
  // location and file bubbles size themselves; the cell gives the others their width).
  CGFloat fittingWidth(CGFloat height, CGFloat maxWidth) const;

  // The fixed insets of a picture for a direction, whatever the margin.
  static UIEdgeInsets imageInsets(bool isSender);

  void layoutSubviews() override;

  std::shared_ptr<UILabel> textLabel;
  std::shared_ptr<UIImageView> shareIconView;
  std::shared_ptr<UILabel> lbl_title;
  std::shared_ptr<UILabel> lbl_desc;
  std::shared_ptr<UIImageView> imageView;
  std::shared_ptr<UIImageView> videoImageView;
  std::shared_ptr<UIImageView> videoTagView;
  std::shared_ptr<UIImageView> locationImageView;
  std::shared_ptr<UILabel> locationLabel;
  std::shared_ptr<UIImageView> voiceImageView;
  std::shared_ptr<UILabel> voiceDurationLabel;
  std::shared_ptr<UIImageView> isReadView;
  std::shared_ptr<UIImageView> fileIconView;
  std::shared_ptr<UILabel> fileNameLabel;
  std::shared_ptr<UILabel> fileSizeLabel;

  // Share cards: the title is at most this high, the icon this large.
  static constexpr CGFloat kShareTitleMaxHeight = 80;
  static constexpr CGFloat kShareIconSide = 50;

 private:
  void updateMargin(const UIEdgeInsets& margin);
  std::shared_ptr<UILabel> addLabel(UIView& parent);
  std::shared_ptr<UIImageView> addImageView(UIView& parent);
  void layoutImageText(const CGRect& bounds);
  void layoutVoice(const CGRect& bounds);
  void layoutFile(const CGRect& bounds);

  UIEdgeInsets margin_;
  bool isSender_;
  Kind kind_ = Kind::None;
  std::shared_ptr<UIImageView> backgroundImageView_;
};
