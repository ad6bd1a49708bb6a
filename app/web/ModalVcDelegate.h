#pragma once

class UIButton;

// What the modal card tells the container: the tapped button (tag 0 the left or only one, 1 the right).
class ModalVcDelegate {
 public:
  virtual ~ModalVcDelegate() = default;
  virtual void btn_touchUpInside(UIButton& sender) = 0;
};
