#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIView.h"

class FreehandDrawViewDelegate;

enum class FreehandDrawTool { Pen };

// A freehand drawing canvas: one finger draws a stroke in the current colour and width over a
// background picture. Each stroke is one step that can be undone; loading a background or clearing
// forgets them all. Main thread.
class FreehandDrawView final : public UIView {
 public:
  static std::shared_ptr<FreehandDrawView> create(const CGRect& frame = CGRectZero) {
    return construct<FreehandDrawView>(frame);
  }

  std::shared_ptr<FreehandDrawViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<FreehandDrawViewDelegate> delegate) { delegate_ = std::move(delegate); }

  FreehandDrawTool drawTool() const { return drawTool_; }
  void setDrawTool(FreehandDrawTool tool) { drawTool_ = tool; }
  // For strokes begun afterwards.
  CGFloat lineWidth() const { return lineWidth_; }
  void setLineWidth(CGFloat width) { lineWidth_ = width; }
  const UIColor& lineColor() const { return lineColor_; }
  void setLineColor(const UIColor& color) { lineColor_ = color; }

  // Drawn to fill the canvas; empties the undo history.
  void loadImage(std::shared_ptr<UIImage> image);
  const std::shared_ptr<UIImage>& backgroundImage() const { return background_; }
  bool canUndo() const { return !strokes_.empty(); }
  void undoLatestStep();
  // Strokes and background go.
  void clear();
  std::size_t strokeCount() const { return strokes_.size(); }

  // The background with the strokes drawn on it, at the canvas size and the screen's scale; null
  // for an empty canvas.
  std::shared_ptr<UIImage> image();

  void drawRect(const CGRect& rect) override;
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

 private:
  struct Stroke {
    UIBezierPath path;
    UIColor color;
  };
  void drawContent() const;
  void endStroke(const UITouchSet& touches);
  bool tracks(const UITouchSet& touches) const;

  std::weak_ptr<FreehandDrawViewDelegate> delegate_;
  FreehandDrawTool drawTool_ = FreehandDrawTool::Pen;
  CGFloat lineWidth_ = 2;
  UIColor lineColor_ = UIColor::blackColor();
  std::shared_ptr<UIImage> background_;
  std::vector<Stroke> strokes_;
  // The finger drawing now (only one draws at a time) and where its path smooths from.
  const UITouch* tracking_ = nullptr;
  CGPoint previous_;
};
