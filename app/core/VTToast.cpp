#include "app/core/VTToast.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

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
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

void VTToast::showToastMessage(const std::string& message) {
  const std::string text = trimmed(message);
  if (text.empty()) return;
  showToastMessage(std::optional<std::string>(text), kDefaultDuration);
}

void VTToast::showToastMessage(const std::optional<std::string>& message, std::int32_t durationMs) {
  if (!message || VTGestureUnlockViewController::isGestureLockShowing()) return;
  DispatchQueue::main().async([text = *message, durationMs] {
    auto window = UIApplication::sharedApplication().keyWindow();
    if (!window) return;
    ToastView::makeToast(window, text, durationMs / 1000.0, ToastPositionCenter, toastStyle());
  });
}
