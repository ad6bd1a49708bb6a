/*
 * Both overloads end in one path: the short form trims and passes on a text that is not empty, and
 * the long form checks the gesture lock and queues the drawing on the main queue.
 */
#include "app/core/VTToast.h"

#include "app/core/NSString_VTCategory.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"

namespace {

ToastStyle toastStyle() {
  ToastStyle style;
  style.backgroundColor = UIColor::colorWithWhite(0, 0.7);
  style.cornerRadius = 5;
  style.displayShadow = true;
  style.messageFont = UIFont::systemFontOfSize(16);
  return style;
}

}  // namespace

std::string VTToast::trimmed(const std::string& text) {
  return NSString_VTCategory::trimmingWhitespaceAndNewlines(text);
}

void VTToast::showToastMessage(const std::string& message) {
  const std::string text = trimmed(message);
  if (text.empty()) return;
  showToastMessage(std::optional<std::string>(text), kDefaultDuration);
}

void VTToast::showToastMessage(const std::optional<std::string>& message, std::int32_t durationMs) {
  if (!message || VTGestureUnlockViewController::isGestureLockShowing()) return;
  // The text is copied into the block, which may run after the caller's string is gone. The key
  // window is looked up only then.
  DispatchQueue::main().async([text = *message, durationMs] {
    auto window = UIApplication::sharedApplication().keyWindow();
    if (!window) return;
    // Dividing by 1000.0 keeps fractions: 1500 ms gives 1.5 s, where integer division would give
    // 1.
    ToastView::makeToast(window, text, durationMs / 1000.0, ToastPositionCenter, toastStyle());
  });
}
