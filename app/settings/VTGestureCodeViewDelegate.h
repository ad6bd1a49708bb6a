#pragma once

class VTGestureCodeView;

// What the pattern pad tells its owner; every operation is optional.
class VTGestureCodeViewDelegate {
 public:
  virtual ~VTGestureCodeViewDelegate() = default;
  // A stroke that visited at least one dot has ended; the pad's code is set.
  virtual void gestureCodeViewDidFinishStroke(VTGestureCodeView& view) { (void)view; }
};
