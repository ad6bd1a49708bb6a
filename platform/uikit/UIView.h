#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/CALayer.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIResponder.h"

enum UIViewAutoresizing : unsigned {
  UIViewAutoresizingNone = 0,
  UIViewAutoresizingFlexibleLeftMargin = 1 << 0,
  UIViewAutoresizingFlexibleWidth = 1 << 1,
  UIViewAutoresizingFlexibleRightMargin = 1 << 2,
  UIViewAutoresizingFlexibleTopMargin = 1 << 3,
  UIViewAutoresizingFlexibleHeight = 1 << 4,
  UIViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

enum UIViewContentMode {
  UIViewContentModeScaleToFill,
  UIViewContentModeScaleAspectFit,
  UIViewContentModeScaleAspectFill,
  UIViewContentModeRedraw,
  UIViewContentModeCenter,
  UIViewContentModeTop,
  UIViewContentModeBottom,
  UIViewContentModeLeft,
  UIViewContentModeRight,
  UIViewContentModeTopLeft,
  UIViewContentModeTopRight,
  UIViewContentModeBottomLeft,
  UIViewContentModeBottomRight,
};

// Animation options are accepted and ignored: every animation ends at once in its final state.
using UIViewAnimationOptions = unsigned;

// What a view tells the controller whose root view it is (set by the controller, held weakly).
class UIViewDelegate {
 public:
  virtual ~UIViewDelegate() = default;
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}
  // The root view is about to enter or leave (null) a window, and has done so: appearance follows.
  virtual void viewWillMoveToWindow(UIWindow* newWindow) { (void)newWindow; }
  virtual void viewDidMoveToWindow() {}
  // The controller itself: the root view's next responder.
  virtual std::shared_ptr<UIResponder> responderForView() = 0;
};

// A rectangle of the view tree: geometry in points, a hierarchy (a superview owns its subviews),
// layout passes, hit-testing and drawing with Cairo. Make views with create().
class UIView : public UIResponder {
 public:
  static std::shared_ptr<UIView> create(const CGRect& frame = CGRectZero);
  UIView();  // use create(): subclasses build their subviews in initWithFrame, after construction
  ~UIView() override;

  std::shared_ptr<UIView> shared() { return std::static_pointer_cast<UIView>(shared_from_this()); }

  // Geometry. The frame is in the superview's coordinates and derives from centre, bounds and transform.
  CGRect frame() const;
  virtual void setFrame(const CGRect& frame);
  CGRect bounds() const;
  virtual void setBounds(const CGRect& bounds);
  CGPoint center() const;
  void setCenter(const CGPoint& center);
  CGAffineTransform transform() const;
  void setTransform(const CGAffineTransform& transform);

  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool value) { autoresizesSubviews_ = value; }

  // Layout. layoutIfNeeded runs a pending layoutSubviews here and then in every subview below.
  // A view in a window that needs layout is also laid out on the next turn of the main loop.
  virtual void layoutSubviews() {}
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  void layoutIfNeeded();
  virtual CGSize sizeThatFits(const CGSize& size) const;
  // Resizes to sizeThatFits(bounds size), keeping the origin.
  virtual void sizeToFit();
  // {-1, -1} when the view has no size of its own.
  virtual CGSize intrinsicContentSize() const { return {-1, -1}; }

  // Hierarchy.
  std::shared_ptr<UIView> superview() const { return superview_.lock(); }
  const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
  // The subviews back to front as they are drawn (z position, then order); hit-testing tries them
  // front to back.
  std::vector<std::shared_ptr<UIView>> subviewsInDrawingOrder() const;
  // The window at the root of this view's tree (a window is its own window), or null.
  std::shared_ptr<UIWindow> window() const;
  virtual UIWindow* asWindow() { return nullptr; }
  const UIWindow* asWindow() const { return const_cast<UIView*>(this)->asWindow(); }
  bool isWindow() const { return asWindow() != nullptr; }

  // Adding a view that has another superview moves it; adding an existing subview brings it to the
  // front. A view cannot be added to itself or below itself.
  void addSubview(const std::shared_ptr<UIView>& view);
  void insertSubview(const std::shared_ptr<UIView>& view, std::size_t index);
  void insertSubviewAbove(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
  void insertSubviewBelow(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
  void bringSubviewToFront(const std::shared_ptr<UIView>& view);
  void sendSubviewToBack(const std::shared_ptr<UIView>& view);
  void exchangeSubviewAtIndex(std::size_t index1, std::size_t index2);
  void removeFromSuperview();
  bool isDescendantOfView(const UIView* view) const;

  // Hooks around hierarchy changes, for subclasses; call the base when overriding.
  virtual void willMoveToSuperview(UIView* newSuperview) { (void)newSuperview; }
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(UIWindow* newWindow) { (void)newWindow; }
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(UIView* subview) { (void)subview; }
  virtual void willRemoveSubview(UIView* subview) { (void)subview; }
  // Views made from a nib get this once their outlets are set.
  virtual void awakeFromNib() {}

  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }
  // This view or the first descendant (depth first, in subview order) with the tag.
  std::shared_ptr<UIView> viewWithTag(long tag);

  // Appearance.
  bool isHidden() const;
  virtual void setHidden(bool hidden);
  CGFloat alpha() const;
  void setAlpha(CGFloat alpha);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  UIColor backgroundColor() const;
  virtual void setBackgroundColor(const UIColor& color);
  // The tint inherited from the superview unless set here; system blue at the root.
  UIColor tintColor() const;
  void setTintColor(const UIColor& color);
  virtual void tintColorDidChange() {}
  bool clipsToBounds() const;
  void setClipsToBounds(bool clips);
  UIViewContentMode contentMode() const { return contentMode_; }
  virtual void setContentMode(UIViewContentMode mode) { contentMode_ = mode; }
  CALayer& layer() const { return *layer_; }

  // Touch handling.
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  virtual void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }
  bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
  void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
  // The deepest visible, interactive view under the point (in this view's coordinates), or null.
  // Hidden views, views with alpha below 0.01 and views not taking touches are skipped with their subtrees.
  virtual std::shared_ptr<UIView> hitTest(const CGPoint& point, const UIEvent* event = nullptr);
  virtual bool pointInside(const CGPoint& point, const UIEvent* event = nullptr) const;
  // Gesture recognisers: the view owns them and each knows its view weakly. A recogniser added to
  // another view leaves its old one.
  void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
  void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
  const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }
  // Asked before one of this view's recognisers begins; false makes it fail.
  virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer);

  // Coordinate conversion; a null view means the window (or the root of a tree without one).
  CGPoint convertPointToView(const CGPoint& point, const UIView* view) const;
  CGPoint convertPointFromView(const CGPoint& point, const UIView* view) const;
  CGRect convertRectToView(const CGRect& rect, const UIView* view) const;
  CGRect convertRectFromView(const CGRect& rect, const UIView* view) const;
  // How far the screen's safe-area insets (the status area, the home indicator's band) reach into
  // the view, in a window; zero outside one.
  UIEdgeInsets safeAreaInsets() const;

  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(const std::string& id) { accessibilityIdentifier_ = id; }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(const std::string& label) { accessibilityLabel_ = label; }
  // The text the view shows (a label's text, a button's current title), for finding views by text.
  virtual std::string displayedText() const { return ""; }

  // Drawing. drawRect draws the view's own content into UIGraphicsGetCurrentContext(), in bounds
  // coordinates, after the background, border and layer contents and before the subviews.
  virtual void drawRect(const CGRect& rect) { (void)rect; }
  void setNeedsDisplay() {
    needsDisplay_ = true;
    CALayer::displayDidChange();
  }
  bool needsDisplay() const { return needsDisplay_; }
  // Renders this view and its subtree into `ctx`, in this view's bounds coordinates.
  void renderInContext(CGContextRef ctx);
  // Renders the hierarchy into the current image context, fitted to `rect`.
  bool drawViewHierarchyInRect(const CGRect& rect);
  // An image of the view at the scale (0: the main screen's), or null for an empty view.
  std::shared_ptr<UIImage> snapshotImage(CGFloat scale = 0);
  // Writes snapshotImage(scale) as a PNG file; false when the view is empty or the file cannot be written.
  bool renderToPNG(const std::string& path, CGFloat scale = 0);

  // The controller whose root view this is.
  void setViewDelegate(std::weak_ptr<UIViewDelegate> delegate) { viewDelegate_ = std::move(delegate); }
  std::shared_ptr<UIViewDelegate> viewDelegate() const { return viewDelegate_.lock(); }

  std::shared_ptr<UIResponder> nextResponder() const override;
  // A view becomes first responder only inside a window.
  bool becomeFirstResponder() override;

  // Animations end at once: the block applies its final state now and the completion (with true)
  // runs on a later turn of the main loop, so effects keep their designed order.
  using Animations = std::function<void()>;
  using Completion = std::function<void(bool finished)>;
  static void animateWithDuration(double duration, const Animations& animations, Completion completion = {});
  static void animateWithDuration(double duration, double delay, UIViewAnimationOptions options,
                                  const Animations& animations, Completion completion = {});
  static void transitionWithView(const std::shared_ptr<UIView>& view, double duration,
                                 UIViewAnimationOptions options, const Animations& animations,
                                 Completion completion = {});
  static void performWithoutAnimation(const Animations& animations);
  static void setAnimationsEnabled(bool enabled);
  static bool areAnimationsEnabled();

  // The main screen's scale, used where a scale of 0 asks for "the screen's" (set by UIScreen).
  static CGFloat defaultScale();
  static void setDefaultScale(CGFloat scale);

 protected:
  // Runs once right after construction, when shared_from_this works: where a view builds its subviews.
  virtual void initWithFrame(const CGRect& frame);

  // Constructs a view of type T and runs its initWithFrame; subclasses' create() use it.
  template <class T, class... Args>
  static std::shared_ptr<T> construct(const CGRect& frame, Args&&... args) {
    auto view = std::make_shared<T>(std::forward<Args>(args)...);
    static_cast<UIView*>(view.get())->initWithFrame(frame);
    return view;
  }

  // Draws background, border and layer contents before drawRect; controls with their own look add to it.
  virtual void drawLayerContent(CGContextRef ctx);

 private:
  friend class UIViewRenderer;

  void insertSubviewAt(const std::shared_ptr<UIView>& view, std::size_t index);
  void detachFromSuperview(UIView* newSuperview);
  void notifyWillMoveToWindow(UIWindow* newWindow);
  void notifyDidMoveToWindow(bool enteredWindow);
  void boundsSizeChanged(const CGSize& oldSize);
  void resizeWithOldSuperviewSize(const CGSize& oldSize);
  void scheduleLayoutPass();
  const UIView* rootView() const;
  CGAffineTransform transformToSuperview() const;
  CGAffineTransform transformToRoot() const;
  void resignFirstResponderInSubtree();
  void applyAppearanceOnce();

  std::shared_ptr<CALayer> layer_;
  std::weak_ptr<UIView> superview_;
  std::vector<std::shared_ptr<UIView>> subviews_;
  std::weak_ptr<UIViewDelegate> viewDelegate_;
  unsigned autoresizingMask_ = UIViewAutoresizingNone;
  bool autoresizesSubviews_ = true;
  bool needsLayout_ = true;
  bool layoutPassScheduled_ = false;
  bool needsDisplay_ = true;
  bool opaque_ = true;
  bool userInteractionEnabled_ = true;
  bool exclusiveTouch_ = false;
  bool multipleTouchEnabled_ = false;
  bool hasTintColor_ = false;
  bool appearanceApplied_ = false;
  UIColor tintColor_;
  UIViewContentMode contentMode_ = UIViewContentModeScaleToFill;
  long tag_ = 0;
  std::string accessibilityIdentifier_;
  std::string accessibilityLabel_;
  std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers_;
};
