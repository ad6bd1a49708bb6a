#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"
#include "tests/support/ui/LayoutCheck.h"

class UINavigationController;

// The phones a screen is drawn on: the narrowest, the usual, and both with the sensor housing.
inline constexpr UIScreenModel kFourPhones[] = {UIScreenModel::Phone320x568, UIScreenModel::Phone375x667,
                                                UIScreenModel::Phone375x812, UIScreenModel::Phone414x896};
// Makes `model` the main screen's; its size as "375x812", for the names of pictures and traces.
std::string usePhone(UIScreenModel model);

// Where the driver looks: in a view (null: the key window), and whether hidden views count.
struct UIDriverScope {
  UIView* in = nullptr;
  bool includeHidden = false;
};

// Drives screens the way a person does, for tests. It finds views in the key window (or in a given
// view), visible ones only unless asked: not hidden, themselves or above, not faded out, and in a
// shown window. Taps, long presses, pans and swipes go the way a finger does (hit-testing, gesture
// recognisers, the touched view), so a target fires only for a visible, enabled control that takes
// touches and is not covered; typing makes the field first
// responder and inserts each character through the delegate's should-change, as the keyboard does.
// Transitions finish on later turns of the loop: settle() (and every action) runs it until idle.
//
// Construct one per test: it starts from a fresh application (no windows shown by earlier tests
// matter, no alert, no keyboard) and leaves it so. While it lives, a picture a screen asks for by
// name that the bundle lacks fails the test: every picture a screen names is ours to ship. So does a
// message (toast, tip) put where nobody sees it: on a view in no window, with no window to take it.
class UIDriver final {
 public:
  UIDriver();
  ~UIDriver();
  UIDriver(const UIDriver&) = delete;
  UIDriver& operator=(const UIDriver&) = delete;

  // A new key window of the screen's size with `controller` as its root, shown and settled.
  std::shared_ptr<UIWindow> showInWindow(std::shared_ptr<UIViewController> controller);
  std::shared_ptr<UIWindow> keyWindow() const;
  void settle();

  using Scope = UIDriverScope;
  // By what the view shows: a label's text, a button's title, a text field's text or placeholder,
  // a bar button's or tab's title. The first match, depth first in subview order.
  std::shared_ptr<UIView> findByText(const std::string& text, Scope scope = {}) const;
  std::vector<std::shared_ptr<UIView>> findAllByText(const std::string& text, Scope scope = {}) const;
  std::shared_ptr<UIView> findByTag(long tag, Scope scope = {}) const;
  std::shared_ptr<UIView> findByAccessibilityId(const std::string& id, Scope scope = {}) const;
  template <class T>
  std::shared_ptr<T> findByClass(Scope scope = {}) const {
    for (auto& view : collect(scope)) {
      if (auto typed = std::dynamic_pointer_cast<T>(view)) return typed;
    }
    return nullptr;
  }
  template <class T>
  std::vector<std::shared_ptr<T>> findAllByClass(Scope scope = {}) const {
    std::vector<std::shared_ptr<T>> out;
    for (auto& view : collect(scope)) {
      if (auto typed = std::dynamic_pointer_cast<T>(view)) out.push_back(typed);
    }
    return out;
  }
  // Visible: shown all the way up to a shown window.
  static bool isVisible(const UIView& view);

  // A finger on the middle of the view, through hit-testing, the gesture recognisers and the touched
  // view. A control (or a label in one) must be what the finger touches; a view that takes no touches
  // (a label in a cell) is tapped through the view holding it. False when nothing there took it.
  bool tap(const std::shared_ptr<UIView>& view);
  // A tap at a point of the key window.
  bool tapAt(const CGPoint& point);
  // Held for `seconds` on the clock (the manual clock moves), moved by `translation` over `seconds`,
  // or a quick stroke in a UISwipeGestureRecognizerDirection; all start at the view's middle.
  bool longPress(const std::shared_ptr<UIView>& view, double seconds);
  bool pan(const std::shared_ptr<UIView>& view, const CGPoint& translation, double seconds = 0.3);
  bool swipe(const std::shared_ptr<UIView>& view, unsigned direction);
  bool tapText(const std::string& text, Scope scope = {});
  // The back button of the visible navigation bar.
  bool tapBack();
  // Makes the text field or text view first responder and types `text`; false when it cannot edit.
  bool type(const std::shared_ptr<UIView>& input, const std::string& text);
  // Deletes the whole text as the delete key would (through the delegate).
  bool clear(const std::shared_ptr<UIView>& input);

  // The texts of the messages (toasts, tips, indicators) the shown windows draw now, front-most window
  // first; what lies on a view that left its window is not among them.
  std::vector<std::string> shownMessages() const;
  bool showsMessage(const std::string& text) const;
  // The text of the front-most toast the shown windows draw ("" without one).
  std::string shownToast() const;

  // The front-most alert view, action sheet or alert controller's view; null when none shows.
  std::shared_ptr<UIView> frontAlert() const;
  // The title and message the front alert shows ("" without one).
  std::string alertTitle() const;
  std::string alertMessage() const;
  bool pressAlertButton(const std::string& title);
  bool pressAlertButton(long index);

  // The controller on top of the key window: what is presented, else the selected tab's and then the
  // navigation stack's top.
  std::shared_ptr<UIViewController> topViewController() const;
  // The navigation controller showing now (in what is presented, else under the root), or null.
  std::shared_ptr<UINavigationController> visibleNavigationController() const;
  std::vector<std::shared_ptr<UIViewController>> navigationStack() const;
  // The top of the key window root's presentations, or null.
  std::shared_ptr<UIViewController> presentedViewController() const;

  // For a person to look at: every shown window of the application (and the keyboard) as one
  // picture of the screen, written as `name` into the test-output folder, or one window. Both first
  // run the layout check (expectCleanLayout) with the screen's choices. False when the file cannot
  // be written.
  bool saveScreenPNG(const std::string& name, const LayoutCheckOptions& options = {}) const;
  bool saveWindowPNG(const std::shared_ptr<UIWindow>& window, const std::string& name,
                     const LayoutCheckOptions& options = {}) const;

 private:
  std::vector<std::shared_ptr<UIView>> collect(Scope scope) const;
  void resetWorld();

  std::vector<std::shared_ptr<UIWindow>> windows_;
  std::shared_ptr<std::vector<std::string>> missingImages_;
  std::shared_ptr<std::vector<std::string>> unseenMessages_;
};
