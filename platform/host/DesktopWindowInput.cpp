// The pointer as a finger, the wheel as scrolling, the keyboard and input methods as typing.
#include <gdk/gdkkeysyms.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/foundation/NSStringUtf16.h"
#include "platform/host/DesktopWindowImpl.h"
#include "platform/uikit/RefreshHeader.h"
#include "platform/uikit/UIAlertKeys.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIEventDispatcher.h"
#include "platform/uikit/UIKeyInput.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWindow.h"

namespace {
// Points the scroll view moves for one step of the wheel.
constexpr double kWheelStep = 40;
// A press moving further than this is a drag, not a tap (as the drawn views count it).
constexpr double kTapSlop = 10;

const std::string* textOf(UIKeyInput* input) {
  if (auto* field = dynamic_cast<UITextField*>(input)) return &field->text();
  if (auto* view = dynamic_cast<UITextView*>(input)) return &view->text();
  return nullptr;
}

// What the keys type into: the first responder, unless an alert shows and the responder lies behind
// it (the alert takes every key). `alert` is the view of the alert shown, if any.
UIKeyInput* currentInput(std::shared_ptr<UIResponder>& keep, std::shared_ptr<UIView>* alert = nullptr) {
  std::shared_ptr<UIView> shown;
  UIAlertKeys::shown(&shown);
  if (alert) *alert = shown;
  keep = UIResponder::currentFirstResponder();
  if (shown) {
    auto* view = dynamic_cast<UIView*>(keep.get());
    if (!view || !view->isDescendantOfView(shown.get())) return nullptr;
  }
  return dynamic_cast<UIKeyInput*>(keep.get());
}

// The caret one whole character to the left or right, or the selection's edge when there is one.
void moveCaret(UIKeyInput& input, const std::string& text, int direction, bool extend) {
  const NSRange selected = input.selectedRange();
  const std::size_t length = NSStringUtf16::length(text);
  if (!extend && selected.length > 0) {
    input.setSelectedRange(NSMakeRange(direction < 0 ? selected.location : NSMaxRange(selected), 0));
    return;
  }
  std::size_t caret = direction < 0 ? selected.location : NSMaxRange(selected);
  if (direction < 0 && caret > 0) {
    caret = NSStringUtf16::rangeOfComposedCharacterSequenceAtIndex(text, caret - 1).location;
  } else if (direction > 0 && caret < length) {
    caret = NSMaxRange(NSStringUtf16::rangeOfComposedCharacterSequenceAtIndex(text, caret));
  }
  if (!extend) {
    input.setSelectedRange(NSMakeRange(caret, 0));
  } else if (direction < 0) {
    input.setSelectedRange(NSMakeRange(caret, NSMaxRange(selected) - caret));
  } else {
    input.setSelectedRange(NSMakeRange(selected.location, caret - selected.location));
  }
}

void moveToEdge(UIKeyInput& input, const std::string& text, int direction, bool extend) {
  const NSRange selected = input.selectedRange();
  const std::size_t length = NSStringUtf16::length(text);
  if (direction < 0) {
    input.setSelectedRange(extend ? NSMakeRange(0, NSMaxRange(selected)) : NSMakeRange(0, 0));
  } else {
    input.setSelectedRange(extend ? NSMakeRange(selected.location, length - selected.location)
                                  : NSMakeRange(length, 0));
  }
}

// Delete removes the selection, or the whole character after the caret.
void deleteForward(UIKeyInput& input, const std::string& text) {
  const NSRange selected = input.selectedRange();
  if (selected.length == 0) {
    if (selected.location >= NSStringUtf16::length(text)) return;
    input.setSelectedRange(NSStringUtf16::rangeOfComposedCharacterSequenceAtIndex(text, selected.location));
  }
  input.deleteBackward();
}

// Tab: the next (or previous) text input of `root` (the key window when null), in the order of the
// view tree.
void focusNextInput(UIResponder& current, int direction, std::shared_ptr<UIView> root) {
  auto window = root ? std::move(root) : UIApplication::sharedApplication().keyWindow();
  if (!window) return;
  std::vector<std::shared_ptr<UIView>> inputs;
  std::function<void(const std::shared_ptr<UIView>&)> collect = [&](const std::shared_ptr<UIView>& view) {
    if (view->isHidden() || view->alpha() < 0.01 || !view->isUserInteractionEnabled()) return;
    if (view->isTextInput()) inputs.push_back(view);
    for (auto& sub : view->subviews()) collect(sub);
  };
  collect(window);
  if (inputs.empty()) return;
  auto at = std::find_if(inputs.begin(), inputs.end(), [&](const auto& v) { return v.get() == &current; });
  const long count = static_cast<long>(inputs.size());
  long index = at == inputs.end() ? 0 : (at - inputs.begin() + direction + count) % count;
  inputs[static_cast<std::size_t>(index)]->becomeFirstResponder();
}
}  // namespace

std::shared_ptr<UIWindow> DesktopWindow::Impl::windowAt(const CGPoint& point, CGPoint* origin) const {
  auto& application = UIApplication::sharedApplication();
  auto windows = application.windows();
  if (UIKeyboard::sharedKeyboard().isVisible()) windows.push_back(application.keyboardWindow());
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const auto& window = *it;
    if (window->isHidden() || !CGRectContainsPoint(window->frame(), point)) continue;
    *origin = window->frame().origin;
    return window;
  }
  return nullptr;
}

void DesktopWindow::Impl::beginTouch(const CGPoint& point) {
  if (touch) UIEventDispatcher::touchCancelled(touch);
  touch.reset();
  CGPoint origin;
  auto window = windowAt(point, &origin);
  if (!window) return;
  touchWindow = window;
  touchOrigin = origin;
  touch = UIEventDispatcher::touchBegan(*window, CGPointMake(point.x - origin.x, point.y - origin.y));
}

void DesktopWindow::Impl::moveTouch(const CGPoint& point) {
  if (touch) UIEventDispatcher::touchMoved(touch, CGPointMake(point.x - touchOrigin.x, point.y - touchOrigin.y));
}

void DesktopWindow::Impl::endTouch(const CGPoint& point) {
  if (!touch) return;
  auto finger = std::move(touch);
  UIEventDispatcher::touchEnded(finger, CGPointMake(point.x - touchOrigin.x, point.y - touchOrigin.y));
}

bool DesktopWindow::Impl::pointerPressed(const GdkEventButton& event) {
  if (event.type != GDK_BUTTON_PRESS || event.button != GDK_BUTTON_PRIMARY) return event.button == GDK_BUTTON_PRIMARY;
  // The keyboard comes back to the drawn views from a page.
  if (!gtk_widget_has_focus(screen)) gtk_widget_grab_focus(screen);
  // A touch ends any composition, as a click in a text entry does.
  gtk_im_context_reset(im);
  beginTouch(CGPointMake(event.x, event.y));
  return TRUE;
}

bool DesktopWindow::Impl::pointerMoved(const GdkEventMotion& event) {
  if (!touch) return FALSE;
  moveTouch(CGPointMake(event.x, event.y));
  return TRUE;
}

bool DesktopWindow::Impl::pointerReleased(const GdkEventButton& event) {
  if (event.button != GDK_BUTTON_PRIMARY || !touch) return FALSE;
  endTouch(CGPointMake(event.x, event.y));
  return TRUE;
}

namespace {
// A point of a page's widget on the screen.
CGPoint onScreen(GtkWidget* web, GtkWidget* overlay, double x, double y) {
  int ox = 0, oy = 0;
  gtk_widget_translate_coordinates(web, overlay, 0, 0, &ox, &oy);
  return CGPointMake(ox + x, oy + y);
}
}  // namespace

void DesktopWindow::Impl::followPagePointer(GtkWidget* web) {
  if (g_signal_handler_find(web, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this)) return;
  // Connected before the page's own handlers: they decide what of the pointer the page gets.
  g_signal_connect(web, "button-press-event", G_CALLBACK(+[](GtkWidget* w, GdkEventButton* e, gpointer data) -> gboolean {
                     return static_cast<Impl*>(data)->pagePressed(w, *e);
                   }),
                   this);
  g_signal_connect(web, "motion-notify-event", G_CALLBACK(+[](GtkWidget* w, GdkEventMotion* e, gpointer data) -> gboolean {
                     return static_cast<Impl*>(data)->pagePointerMoved(w, *e);
                   }),
                   this);
  g_signal_connect(web, "button-release-event", G_CALLBACK(+[](GtkWidget* w, GdkEventButton* e, gpointer data) -> gboolean {
                     return static_cast<Impl*>(data)->pageReleased(w, *e);
                   }),
                   this);
  // An alert shown over the page takes its keys even before a frame has shown it (the page would
  // press its focused button again with Return).
  g_signal_connect(web, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer data) -> gboolean {
                     auto* self = static_cast<Impl*>(data);
                     if (!UIAlertKeys::shown()) return FALSE;
                     self->takeKeysFromPage();
                     self->keyPressed(*e);
                     return TRUE;
                   }),
                   this);
}

bool DesktopWindow::Impl::pagePressed(GtkWidget* web, const GdkEventButton& event) {
  if (playingToPage || event.button != GDK_BUTTON_PRIMARY) return FALSE;
  // A second or third press of a quick series: its own plain press is what the page gets.
  if (event.type != GDK_BUTTON_PRESS) return TRUE;
  beginTouch(onScreen(web, overlay, event.x, event.y));
  forgetPagePress();
  pagePress = gdk_event_copy(reinterpret_cast<const GdkEvent*>(&event));
  pageDragging = false;
  pageDragLast = CGPointMake(event.x, event.y);
  return TRUE;
}

bool DesktopWindow::Impl::pagePointerMoved(GtkWidget* web, const GdkEventMotion& event) {
  if (playingToPage || !(event.state & GDK_BUTTON1_MASK)) return FALSE;
  moveTouch(onScreen(web, overlay, event.x, event.y));
  if (!pagePress) return FALSE;
  const CGPoint from{pagePress->button.x, pagePress->button.y};
  if (!pageDragging && std::hypot(event.x - from.x, event.y - from.y) > kTapSlop) pageDragging = true;
  if (pageDragging) {
    // The content follows the finger: a drag up scrolls down.
    scrollPageBy(web, event, pageDragLast.x - event.x, pageDragLast.y - event.y);
    pageDragLast = CGPointMake(event.x, event.y);
  }
  return TRUE;
}

bool DesktopWindow::Impl::pageReleased(GtkWidget* web, const GdkEventButton& event) {
  if (playingToPage || event.button != GDK_BUTTON_PRIMARY) return FALSE;
  endTouch(onScreen(web, overlay, event.x, event.y));
  if (!pagePress) return FALSE;
  GdkEvent* press = pagePress;
  pagePress = nullptr;
  if (!pageDragging) {
    // A tap: the page gets the press and this release, a click where the finger was.
    playingToPage = true;
    gtk_widget_event(web, press);
    gtk_widget_event(web, reinterpret_cast<GdkEvent*>(const_cast<GdkEventButton*>(&event)));
    playingToPage = false;
  }
  gdk_event_free(press);
  pageDragging = false;
  return TRUE;
}

void DesktopWindow::Impl::scrollPageBy(GtkWidget* web, const GdkEventMotion& event, double dx, double dy) {
  if ((dx == 0 && dy == 0) || !WEBKIT_IS_WEB_VIEW(web)) return;
  // By the drag's own distance, in the page's pixels: the innermost element under the finger that can
  // still scroll that way, else the document (the engine's wheel steps are not the finger's pixels).
  const double zoom = std::max(0.01, webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(web)));
  // Numbers written the script's way whatever the locale.
  const auto number = [](double value) {
    char text[G_ASCII_DTOSTR_BUF_SIZE];
    return std::string(g_ascii_formatd(text, sizeof text, "%.2f", value));
  };
  const std::string script =
      std::string("(function (x, y, dx, dy) {"
                "  for (var e = document.elementFromPoint(x, y); e && e !== document.scrollingElement; e = e.parentElement) {"
                "    var s = getComputedStyle(e), top = e.scrollTop, left = e.scrollLeft;"
                "    if (!/(auto|scroll)/.test(s.overflowY + s.overflowX)) continue;"
                "    e.scrollBy(dx, dy);"
                "    if (e.scrollTop !== top || e.scrollLeft !== left) return;"
                "  }"
                "  window.scrollBy(dx, dy);"
                "})(") + number(event.x / zoom) + ", " + number(event.y / zoom) + ", " + number(dx / zoom) + ", " +
                number(dy / zoom) + ")";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(web), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void DesktopWindow::Impl::forgetPagePress() {
  if (pagePress) gdk_event_free(pagePress);
  pagePress = nullptr;
  pageDragging = false;
}

void DesktopWindow::Impl::stopFollowingPagePointer(GtkWidget* web) {
  g_signal_handlers_disconnect_by_data(web, this);
  forgetPagePress();
}

bool DesktopWindow::Impl::wheelScrolled(const GdkEventScroll& event) {
  double dx = 0, dy = 0;
  switch (event.direction) {
    case GDK_SCROLL_UP: dy = -1; break;
    case GDK_SCROLL_DOWN: dy = 1; break;
    case GDK_SCROLL_LEFT: dx = -1; break;
    case GDK_SCROLL_RIGHT: dx = 1; break;
    case GDK_SCROLL_SMOOTH: dx = event.delta_x, dy = event.delta_y; break;
  }
  CGPoint origin;
  auto window = windowAt(CGPointMake(event.x, event.y), &origin);
  if (!window) return TRUE;
  auto view = window->hitTest(CGPointMake(event.x - origin.x, event.y - origin.y));
  // The innermost scroll view under the pointer that can still move that way takes the wheel.
  for (; view; view = view->superview()) {
    auto* scroll = dynamic_cast<UIScrollView*>(view.get());
    if (!scroll || !scroll->isScrollEnabled()) continue;
    const CGPoint from = scroll->contentOffset();
    const CGPoint low = scroll->minimumContentOffset(), high = scroll->maximumContentOffset();
    const CGPoint to{std::clamp(from.x + dx * kWheelStep, low.x, std::max(low.x, high.x)),
                     std::clamp(from.y + dy * kWheelStep, low.y, std::max(low.y, high.y))};
    if (to == from) {
      // Up at the top of a list with a pull-down control: the wheel's pull-down.
      auto header = dy < 0 ? RefreshHeader::headerOf(*scroll) : nullptr;
      if (!header) continue;
      if (!header->isRefreshing()) header->beginRefreshing();
      break;
    }
    scroll->setContentOffset(to);
    break;
  }
  return TRUE;
}

bool DesktopWindow::Impl::keyPressed(GdkEventKey& event) {
  placeImCursor();
  if (gtk_im_context_filter_keypress(im, &event)) return TRUE;
  std::shared_ptr<UIResponder> keep;
  std::shared_ptr<UIView> alert;
  UIKeyInput* input = currentInput(keep, &alert);
  if (alert && (event.keyval == GDK_KEY_Return || event.keyval == GDK_KEY_KP_Enter)) {
    // Return confirms the alert, with what its fields hold.
    if (auto* keys = UIAlertKeys::shown()) keys->confirmWithDefaultButton();
    return TRUE;
  }
  if (alert && event.keyval == GDK_KEY_Escape) {
    if (auto* keys = UIAlertKeys::shown()) keys->cancelWithCancelButton();
    return TRUE;
  }
  if (!input) return alert ? TRUE : FALSE;
  const std::string* text = textOf(input);
  const bool control = event.state & GDK_CONTROL_MASK;
  const bool shift = event.state & GDK_SHIFT_MASK;
  static const std::string kEmpty;
  const std::string& current = text ? *text : kEmpty;
  switch (event.keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: input->insertText("\n"); return TRUE;
    case GDK_KEY_BackSpace: input->deleteBackward(); return TRUE;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: deleteForward(*input, current); return TRUE;
    case GDK_KEY_Left: moveCaret(*input, current, -1, shift); return TRUE;
    case GDK_KEY_Right: moveCaret(*input, current, 1, shift); return TRUE;
    case GDK_KEY_Home:
    case GDK_KEY_Up: moveToEdge(*input, current, -1, shift); return TRUE;
    case GDK_KEY_End:
    case GDK_KEY_Down: moveToEdge(*input, current, 1, shift); return TRUE;
    case GDK_KEY_Tab: focusNextInput(*keep, 1, alert); return TRUE;
    case GDK_KEY_ISO_Left_Tab: focusNextInput(*keep, -1, alert); return TRUE;
    default: break;
  }
  if (!control) return alert ? TRUE : FALSE;
  const NSRange selected = input->selectedRange();
  switch (gdk_keyval_to_lower(event.keyval)) {
    case GDK_KEY_a:
      input->setSelectedRange(NSMakeRange(0, NSStringUtf16::length(current)));
      return TRUE;
    case GDK_KEY_c:
    case GDK_KEY_x:
      // A secure field gives nothing away.
      if (selected.length == 0 || input->isSecureTextEntry()) return TRUE;
      UIPasteboard::generalPasteboard().setString(NSStringUtf16::substringWithRange(current, selected));
      if (gdk_keyval_to_lower(event.keyval) == GDK_KEY_x) input->deleteBackward();
      return TRUE;
    case GDK_KEY_v:
      if (auto pasted = UIPasteboard::generalPasteboard().string(); pasted && !pasted->empty()) input->insertText(*pasted);
      return TRUE;
    default: return alert ? TRUE : FALSE;
  }
}

void DesktopWindow::Impl::imCommitted(const char* text) {
  std::shared_ptr<UIResponder> keep;
  UIKeyInput* input = currentInput(keep);
  if (!input || !text || !*text) return;
  // Typed through the input's own rules (should-change, the change notification).
  input->insertText(text);
}

void DesktopWindow::Impl::imPreeditChanged() {
  std::shared_ptr<UIResponder> keep;
  UIKeyInput* input = currentInput(keep);
  if (!input) return;
  gchar* preedit = nullptr;
  gint cursor = 0;
  gtk_im_context_get_preedit_string(im, &preedit, nullptr, &cursor);
  const std::string text = preedit ? preedit : "";
  g_free(preedit);
  if (text.empty()) {
    // Composition given up: the marked text goes.
    if (input->markedTextRange().location != NSNotFound) {
      input->setMarkedText("", NSMakeRange(0, 0));
      input->unmarkText();
    }
    return;
  }
  const char* cursorEnd = g_utf8_offset_to_pointer(text.c_str(), cursor);
  const std::size_t cursorUnits = NSStringUtf16::length(std::string_view(text.c_str(), cursorEnd - text.c_str()));
  input->setMarkedText(text, NSMakeRange(cursorUnits, 0));
}

void DesktopWindow::Impl::takeKeysFromPage() {
  GtkWidget* focused = gtk_window_get_focus(GTK_WINDOW(toplevel));
  if (!focused || focused == screen) return;
  if (pageFocus) g_object_remove_weak_pointer(G_OBJECT(pageFocus), reinterpret_cast<gpointer*>(&pageFocus));
  pageFocus = focused;
  g_object_add_weak_pointer(G_OBJECT(pageFocus), reinterpret_cast<gpointer*>(&pageFocus));
  gtk_widget_grab_focus(screen);
}

void DesktopWindow::Impl::giveKeysBackToPage() {
  GtkWidget* page = pageFocus;
  if (!page || UIKeyboard::sharedKeyboard().isVisible() || UIAlertKeys::shown()) return;
  g_object_remove_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&pageFocus));
  pageFocus = nullptr;
  // Only while the keys are still the drawn views' and the page is still shown in this window.
  if (!gtk_widget_has_focus(screen) || !gtk_widget_is_ancestor(page, pages) || !gtk_widget_get_visible(page)) return;
  gtk_widget_grab_focus(page);
}

void DesktopWindow::Impl::followAlertKeys() {
  const bool alert = UIAlertKeys::shown() != nullptr;
  if (alert) {
    takeKeysFromPage();
  } else if (alertHadKeys) {
    giveKeysBackToPage();
  }
  alertHadKeys = alert;
}

void DesktopWindow::Impl::placeImCursor() {
  auto responder = UIResponder::currentFirstResponder();
  auto* view = dynamic_cast<UIView*>(responder.get());
  if (!view || !view->window()) return;
  // The candidate list opens under the input.
  const CGRect r = view->convertRectToView(view->bounds(), nullptr);
  const CGPoint origin = view->window()->frame().origin;
  GdkRectangle area{static_cast<int>(r.origin.x + origin.x), static_cast<int>(r.origin.y + origin.y),
                    1, static_cast<int>(r.size.height)};
  gtk_im_context_set_cursor_location(im, &area);
}
