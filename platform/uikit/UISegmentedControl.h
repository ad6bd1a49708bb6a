#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIImage.h"

inline constexpr long UISegmentedControlNoSegment = -1;

// A row of segments, one of them selected. A touch that ends inside the segment it began on
// selects that segment and sends value-changed when the selection changed (momentary controls
// select nothing lasting). Setting the selection in code sends nothing.
class UISegmentedControl : public UIControl {
 public:
  static std::shared_ptr<UISegmentedControl> create(const CGRect& frame = CGRectZero) {
    return construct<UISegmentedControl>(frame);
  }
  // initWithItems: one segment per title.
  static std::shared_ptr<UISegmentedControl> createWithItems(const std::vector<std::string>& titles);

  std::size_t numberOfSegments() const { return segments_.size(); }
  long selectedSegmentIndex() const { return selected_; }
  // Out of range selects nothing.
  void setSelectedSegmentIndex(long index);
  bool isMomentary() const { return momentary_; }
  void setMomentary(bool momentary) { momentary_ = momentary; }

  void insertSegmentWithTitle(const std::string& title, std::size_t index, bool animated = false);
  void insertSegmentWithImage(std::shared_ptr<UIImage> image, std::size_t index, bool animated = false);
  void removeSegmentAtIndex(std::size_t index, bool animated = false);
  void removeAllSegments();
  void setTitle(const std::string& title, std::size_t segment);
  std::string titleForSegmentAtIndex(std::size_t segment) const;
  void setImage(std::shared_ptr<UIImage> image, std::size_t segment);
  std::shared_ptr<UIImage> imageForSegmentAtIndex(std::size_t segment) const;
  void setEnabled(bool enabled, std::size_t segment);
  bool isEnabledForSegmentAtIndex(std::size_t segment) const;
  using UIControl::setEnabled;
  // 0: the segment shares the free width equally with the others.
  void setWidth(CGFloat width, std::size_t segment);
  CGFloat widthForSegmentAtIndex(std::size_t segment) const;
  void setTitleTextAttributes(const NSAttributeDictionary& attributes, unsigned state);
  NSAttributeDictionary titleTextAttributesForState(unsigned state) const;

  // The segment under a point in the control's coordinates, or UISegmentedControlNoSegment.
  long segmentAtPoint(const CGPoint& point) const;
  CGRect rectForSegmentAtIndex(std::size_t segment) const;

  CGSize sizeThatFits(const CGSize& size) const override;
  void drawRect(const CGRect& rect) override;
  void tintColorDidChange() override { setNeedsDisplay(); }

 protected:
  bool beginTracking(const CGPoint& location, UIEvent* event) override;
  void endTracking(const CGPoint& location, UIEvent* event) override;

 private:
  struct Segment {
    std::string title;
    std::shared_ptr<UIImage> image;
    bool enabled = true;
    CGFloat width = 0;
  };
  std::vector<Segment> segments_;
  long selected_ = UISegmentedControlNoSegment;
  long touched_ = UISegmentedControlNoSegment;
  bool momentary_ = false;
  std::map<unsigned, NSAttributeDictionary> titleAttributes_;
};
