/*
 * Runs a simulated on-screen keyboard from changes of the first responder. The handler set by
 * install calls show for a text input that sits in a window, and otherwise hide if the keyboard is
 * up. Both update visible_ and the keyboard window first, then pass the begin and end frames to
 * post. That marks the alerts for layout, sends the "will" notifications and queues the "did" ones
 * on the main queue. Frames travel in the user info as objects written by valueWithRect and read
 * back by rectFromUserInfo.
 */
#include "platform/uikit/UIKeyboard.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/UIAlertWindow.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {
// The keys drawn plainly: grey keys on a light panel, three rows of letters and a space bar row.
class KeyboardView final : public UIView {
 public:
  static std::shared_ptr<KeyboardView> create(const CGRect& frame) { return construct<KeyboardView>(frame); }

  void drawRect(const CGRect&) override {
    CGContextRef ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    const CGRect b = bounds();
    CGContextSetFillColorWithColor(ctx, UIColor(0.82, 0.84, 0.86, 1));
    CGContextFillRect(ctx, b);
    const int rows[] = {10, 9, 7, 1};
    // The 8 points are a margin of 4 above and below the rows: a panel 216 high leaves 52 for each
    // row.
    const CGFloat rowHeight = (b.size.height - 8) / 4;
    const CGFloat keyWidth = b.size.width / 10;
    for (int r = 0; r < 4; ++r) {
      const int count = rows[r];
      const CGFloat width = r == 3 ? b.size.width * 0.5 : keyWidth;
      // Centres each row. On a panel 320 wide a key takes 32, so the row of seven starts at 48,
      // and the space bar, 160 wide, starts at 80.
      const CGFloat start = (b.size.width - width * count) / 2;
      for (int k = 0; k < count; ++k) {
        // The inset applies to each side, leaving gaps of 6 between neighbouring keys and 10
        // between rows.
        const CGRect key = CGRectInset(CGRectMake(start + k * width, 4 + r * rowHeight, width, rowHeight), 3, 5);
        cairo_support::roundedRectPath(ctx, key, 5, 0xF);
        cairo_support::setSource(ctx, UIColor::whiteColor());
        cairo_fill(ctx);
      }
    }
  }
};
}  // namespace

UIKeyboard& UIKeyboard::sharedKeyboard() {
  static UIKeyboard keyboard;
  return keyboard;
}

void UIKeyboard::install() {
  UIResponder::setFirstResponderHandler([](UIResponder*, UIResponder* current) {
    auto* view = dynamic_cast<UIView*>(current);
    // The current responder may be null or not a view at all; both count as not wanting the
    // keyboard, as does a view outside a window.
    const bool wantsKeyboard = current && current->isTextInput() && view && view->window();
    if (wantsKeyboard) {
      sharedKeyboard().show();
    } else if (sharedKeyboard().visible_) {
      sharedKeyboard().hide();
    }
  });
}

CGRect UIKeyboard::shownFrame() const {
  const UIScreen& screen = UIScreen::mainScreen();
  const CGSize size = screen.bounds().size;
  const CGFloat height = screen.keyboardHeight();
  return CGRectMake(0, size.height - height, size.width, height);
}

// Same size as the shown frame, with its top on the screen's bottom edge. With a screen 568 high
// and a keyboard of 216, shown is y 352 and hidden is y 568.
CGRect UIKeyboard::hiddenFrame() const {
  const UIScreen& screen = UIScreen::mainScreen();
  const CGSize size = screen.bounds().size;
  return CGRectMake(0, size.height, size.width, screen.keyboardHeight());
}

CGRect UIKeyboard::frame() const { return visible_ ? shownFrame() : hiddenFrame(); }

void UIKeyboard::show() {
  // Moving between text inputs keeps the keyboard up and announces it again, as the platform does.
  const CGRect begin = visible_ ? shownFrame() : hiddenFrame();
  // Set only after the begin frame is taken, which depends on the old value, and before posting,
  // so that an observer asking for frame() gets the new one.
  visible_ = true;
  auto window = UIApplication::sharedApplication().keyboardWindow();
  window->setFrame(shownFrame());
  // The key view is made on the first show and kept; later shows only fit it to the window, whose
  // size may have changed.
  if (window->subviews().empty()) {
    window->addSubview(KeyboardView::create(window->bounds()));
  } else {
    window->subviews().front()->setFrame(window->bounds());
  }
  window->setHidden(false);
  post(UIKeyboardWillShowNotification, UIKeyboardDidShowNotification, true, begin, shownFrame());
}

void UIKeyboard::hide() {
  visible_ = false;
  UIApplication::sharedApplication().keyboardWindow()->setHidden(true);
  // The begin frame is the shown one without a check, because the handler calls hide only while
  // the keyboard is visible.
  post(UIKeyboardWillHideNotification, UIKeyboardDidHideNotification, false, shownFrame(), hiddenFrame());
}

void UIKeyboard::post(const char* will, const char* did, bool, const CGRect& begin, const CGRect& end) {
  Value info = Value::object();
  info[UIKeyboardFrameBeginUserInfoKey] = valueWithRect(begin);
  info[UIKeyboardFrameEndUserInfoKey] = valueWithRect(end);
  info[UIKeyboardAnimationDurationUserInfoKey] = kAnimationDuration;
  info[UIKeyboardAnimationCurveUserInfoKey] = kAnimationCurve;
  info[UIKeyboardIsLocalUserInfoKey] = true;
  // Alerts keep clear of the keyboard (a prompt's field opens it under its own buttons): they lay out
  // again for its new frame.
  if (auto alerts = UIAlertWindow::window()) {
    for (const auto& shown : alerts->subviews()) shown->setNeedsLayout();
  }
  auto& center = NSNotificationCenter::defaultCenter();
  // The frame change is announced before the show or hide itself, and the later pair keeps the
  // same order.
  center.postNotificationName(UIKeyboardWillChangeFrameNotification, {}, info);
  center.postNotificationName(will, {}, info);
  // The did-notifications follow the slide, on a later turn.
  std::string didName = did;
  // The block holds its own copies, since the locals of this call are gone when it runs. It does
  // not consult visible_, so a show followed at once by a hide still announces both.
  DispatchQueue::main().async([info, didName] {
    auto& c = NSNotificationCenter::defaultCenter();
    c.postNotificationName(UIKeyboardDidChangeFrameNotification, {}, info);
    c.postNotificationName(didName, {}, info);
  });
}

Value UIKeyboard::valueWithRect(const CGRect& rect) {
  return Value{{"x", rect.origin.x}, {"y", rect.origin.y}, {"width", rect.size.width}, {"height", rect.size.height}};
}

// Reads leniently: user info that is not an object, or a key that is absent or holds something
// else, gives the zero rectangle.
CGRect UIKeyboard::rectFromUserInfo(const Value& userInfo, const std::string& key) {
  if (!userInfo.is_object()) return CGRectZero;
  auto it = userInfo.find(key);
  if (it == userInfo.end() || !it->is_object()) return CGRectZero;
  // Each field stands alone, so {"x": 10, "width": "wide"} reads as x 10 and zeros. Checking the
  // type first avoids the exception the JSON library throws when a string is read as a number.
  auto number = [&](const char* name) -> CGFloat {
    auto field = it->find(name);
    return field != it->end() && field->is_number() ? field->get<CGFloat>() : 0;
  };
  return CGRectMake(number("x"), number("y"), number("width"), number("height"));
}
