#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/CGGeometry.h"

class UIView;
class UIWindow;

// Where a short message (a toast, a tip that hides itself) lies, so that the user sees it: a screen
// often shows one and leaves in the same call, or learns of an answer after it has gone. A message asked
// for a view in no window lies on the key window; a message whose view leaves its window moves onto that
// window, at the same place, on the next turn of the loop, letting touches through to what shows now.
class UIMessagePlacement final {
 public:
  // `view` when it is in a window, else the key window; `view` itself when there is none, which the
  // unseen-message handler hears of.
  static std::shared_ptr<UIView> hostFor(const std::shared_ptr<UIView>& view, const std::string& text);

  // Told of a message that lies where nobody can see it (tests fail on it); null: none.
  using UnseenHandler = std::function<void(const std::string& text)>;
  static void setUnseenMessageHandler(UnseenHandler handler);

  // From the message's willMoveToWindow: remembers the window it leaves with its view and its place
  // there; when on the next turn the message lies in no window, it moves onto that window and `moved`
  // runs with it (queues follow it there). It is kept until then even if its view is gone.
  void messageWillMoveToWindow(UIView& message, UIWindow* newWindow,
                               std::function<void(const std::shared_ptr<UIWindow>&)> moved);
  // From the message's willMoveToSuperview and didMoveToSuperview: a message removed or moved itself
  // stays where that put it.
  void messageWillMoveToSuperview() {
    movingItself_ = true;
    ++serial_;
  }
  void messageDidMoveToSuperview() { movingItself_ = false; }

 private:
  std::weak_ptr<UIWindow> leftWindow_;
  CGRect placeInWindow_{};
  unsigned long serial_ = 0;
  bool movingItself_ = false;
};
