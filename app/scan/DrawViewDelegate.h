#pragma once

#include <memory>

class UIImage;

// What the doodle screen tells its opener. Both operations are optional: a delegate names the ones
// it answers in respondsToDrawOperation, and the screen calls nothing else.
class DrawViewDelegate {
 public:
  enum class Operation {
    draw_done,
    download_failure,
  };

  virtual ~DrawViewDelegate() = default;

  virtual bool respondsToDrawOperation(Operation operation) const {
    (void)operation;
    return false;
  }

  // The screen has gone: the drawing, or null when the user left without finishing.
  virtual void draw_done(const std::shared_ptr<UIImage>& image) { (void)image; }
  // The picture of the given address could not be downloaded.
  virtual void download_failure() {}
};
