#pragma once

class FreehandDrawView;

// Told by the drawing canvas when a finger lifts and its stroke is on the canvas.
class FreehandDrawViewDelegate {
 public:
  virtual ~FreehandDrawViewDelegate() = default;
  virtual void drawViewDidEndDraw(FreehandDrawView& view) = 0;
};
