#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIKitFwd.h"

// Corners of a rectangle, for rounded corners on chosen sides (layer corners and bezier paths).
enum UIRectCorner : unsigned {
  UIRectCornerTopLeft = 1 << 0,
  UIRectCornerTopRight = 1 << 1,
  UIRectCornerBottomLeft = 1 << 2,
  UIRectCornerBottomRight = 1 << 3,
  UIRectCornerAllCorners = 0xF,
};

// The layer's names for the same corners (minimum x and y is the top left on screen).
enum CACornerMask : unsigned {
  kCALayerMinXMinYCorner = UIRectCornerTopLeft,
  kCALayerMaxXMinYCorner = UIRectCornerTopRight,
  kCALayerMinXMaxYCorner = UIRectCornerBottomLeft,
  kCALayerMaxXMaxYCorner = UIRectCornerBottomRight,
};

// The drawing properties of a view (its own layer) or a stand-alone layer added to another layer.
// A view's layer takes its geometry from the view; a stand-alone layer has its own frame.
class CALayer {
 public:
  static std::shared_ptr<CALayer> create();
  CALayer() = default;
  CALayer(const CALayer&) = delete;
  CALayer& operator=(const CALayer&) = delete;
  virtual ~CALayer();

  // The view that owns this layer, or null for a stand-alone layer.
  UIView* delegate() const { return view_; }

  CGRect frame() const;
  void setFrame(const CGRect& frame);
  CGRect bounds() const;
  void setBounds(const CGRect& bounds);
  CGPoint position() const;
  void setPosition(const CGPoint& position);
  // In unit coordinates of the bounds; (0.5, 0.5) is the centre.
  CGPoint anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(const CGPoint& anchorPoint);
  // Applied around the anchor point; a view's transform is its layer's.
  CGAffineTransform affineTransform() const { return transform_; }
  void setAffineTransform(const CGAffineTransform& transform);

  UIColor backgroundColor() const;
  void setBackgroundColor(const UIColor& color);
  double opacity() const;
  void setOpacity(double opacity);
  bool isHidden() const;
  void setHidden(bool hidden);

  CGFloat cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(CGFloat radius) { cornerRadius_ = radius; displayDidChange(); }
  // Which corners the corner radius rounds (all by default).
  unsigned maskedCorners() const { return maskedCorners_; }
  void setMaskedCorners(unsigned corners) { maskedCorners_ = corners; displayDidChange(); }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks) { masksToBounds_ = masks; displayDidChange(); }

  CGFloat borderWidth() const { return borderWidth_; }
  void setBorderWidth(CGFloat width) { borderWidth_ = width; displayDidChange(); }
  UIColor borderColor() const { return borderColor_; }
  void setBorderColor(const UIColor& color) { borderColor_ = color; displayDidChange(); }

  UIColor shadowColor() const { return shadowColor_; }
  void setShadowColor(const UIColor& color) { shadowColor_ = color; displayDidChange(); }
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double opacity) { shadowOpacity_ = opacity; displayDidChange(); }
  CGSize shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(const CGSize& offset) { shadowOffset_ = offset; displayDidChange(); }
  CGFloat shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(CGFloat radius) { shadowRadius_ = radius; displayDidChange(); }

  // An image drawn over the bounds, below the view's own drawing and its subviews.
  const std::shared_ptr<UIImage>& contents() const { return contents_; }
  void setContents(std::shared_ptr<UIImage> image) {
    contents_ = std::move(image);
    displayDidChange();
  }

  // Order among siblings: higher draws later and is hit first; equal keeps insertion order.
  CGFloat zPosition() const { return zPosition_; }
  void setZPosition(CGFloat z) { zPosition_ = z; displayDidChange(); }

  // A layer whose filled shape limits what this layer and its sublayers (and the view's subviews) show.
  const std::shared_ptr<CALayer>& mask() const { return mask_; }
  void setMask(std::shared_ptr<CALayer> mask) {
    mask_ = std::move(mask);
    ++maskSerial_;
    displayDidChange();
  }
  // Counts setMask calls: the renderer sees a view that sets its mask while it draws.
  unsigned long maskSerial() const { return maskSerial_; }

  const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
  void addSublayer(const std::shared_ptr<CALayer>& layer);
  void insertSublayer(const std::shared_ptr<CALayer>& layer, std::size_t index);
  void removeFromSuperlayer();
  CALayer* superlayer() const { return superlayer_; }

  std::string name;

  // Draws this layer's own content in its bounds' coordinates (a shape layer draws its path).
  virtual void drawInContext(CGContextRef ctx);
  // Renders the layer with its sublayers (a view's layer: the view and its subviews) into `ctx`,
  // in the layer's own coordinates.
  void renderInContext(CGContextRef ctx);

  // Told of every change to what layers and views draw (the desktop window redraws on it); none
  // while the application runs without a screen. One handler per process, main thread.
  using DisplayChangeHandler = void (*)();
  static void setDisplayChangeHandler(DisplayChangeHandler handler) { displayChangeHandler_ = handler; }
  static void displayDidChange() {
    if (displayChangeHandler_) displayChangeHandler_();
  }

 private:
  static inline DisplayChangeHandler displayChangeHandler_ = nullptr;

  friend class UIView;

  UIView* view_ = nullptr;
  CALayer* superlayer_ = nullptr;
  unsigned long maskSerial_ = 0;
  CGRect bounds_;
  CGPoint position_;
  CGPoint anchorPoint_{0.5, 0.5};
  CGAffineTransform transform_;
  UIColor backgroundColor_;
  double opacity_ = 1;
  bool hidden_ = false;
  CGFloat cornerRadius_ = 0;
  unsigned maskedCorners_ = UIRectCornerAllCorners;
  bool masksToBounds_ = false;
  CGFloat borderWidth_ = 0;
  UIColor borderColor_ = UIColor::blackColor();
  UIColor shadowColor_ = UIColor::blackColor();
  double shadowOpacity_ = 0;
  CGSize shadowOffset_{0, -3};
  CGFloat shadowRadius_ = 3;
  std::shared_ptr<UIImage> contents_;
  CGFloat zPosition_ = 0;
  std::shared_ptr<CALayer> mask_;
  std::vector<std::shared_ptr<CALayer>> sublayers_;
};
