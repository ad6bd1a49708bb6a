/*
 * Drives screens in a test as a person would: finds views by walking a window's tree, touches them
 * through TouchDriver, types into them, and reads back alerts, messages and controllers. Searches
 * start at the key window unless a scope names a view; actions on a view refuse one that is not
 * visible and drain the run loop afterwards, so results can be checked at once. Application,
 * screen and keyboard are shared by all tests, so constructor and destructor both reset them. In
 * between, missing pictures and unseen messages are gathered, and the destructor fails the test
 * for them.
 */
#include "tests/support/ui/UIDriver.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/NSStringUtf16.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIAlertWindow.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIMessagePlacement.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/TestOutput.h"
#include "tests/support/ui/TouchDriver.h"

namespace {
// Collects depth first, a parent before its subviews and siblings in order, so of two overlapping
// siblings the later one is in front. A hidden or almost transparent view drops out with its whole
// subtree unless includeHidden is set.
void walk(const std::shared_ptr<UIView>& view, bool includeHidden, std::vector<std::shared_ptr<UIView>>& out) {
  if (!includeHidden && (view->isHidden() || view->alpha() < 0.01)) return;
  out.push_back(view);
  for (auto& sub : std::vector<std::shared_ptr<UIView>>(view->subviews())) walk(sub, includeHidden, out);
}

bool showsText(const UIView& view, const std::string& text) {
  // The placeholder matches even while the field holds other text, so a field can still be found
  // by it after typing.
  if (auto* field = dynamic_cast<const UITextField*>(&view)) return field->text() == text || field->placeholder() == text;
  return view.displayedText() == text;
}

// Null for a null view or one that is not a text field or text view, so callers can pass their
// input unchecked and test only the result.
UIKeyInput* keyInputOf(UIView* view) {
  if (auto* field = dynamic_cast<UITextField*>(view)) return field;
  if (auto* textView = dynamic_cast<UITextView*>(view)) return textView;
  return nullptr;
}

// The alert view, action sheet or alert controller host at the front of the shown windows.
std::shared_ptr<UIView> frontAlertIn(const std::vector<std::shared_ptr<UIWindow>>& windows) {
  // Both loops run backwards, since the last window and the last view walked are the front-most:
  // of two alerts on one window, the one added later is returned.
  for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
    if ((*w)->isHidden()) continue;
    std::vector<std::shared_ptr<UIView>> views;
    walk(*w, false, views);
    for (auto v = views.rbegin(); v != views.rend(); ++v) {
      if (std::dynamic_pointer_cast<UIAlertView>(*v) || std::dynamic_pointer_cast<UIActionSheet>(*v)) return *v;
      auto responder = (*v)->nextResponder();
      // An alert controller is recognised by its view's next responder. Only a view directly on
      // the window counts as the host.
      if (std::dynamic_pointer_cast<UIAlertController>(responder) && (*v)->superview() == *w) return *v;
    }
  }
  return nullptr;
}

// A null view, a view without a delegate and a responder of another class all give null, so
// callers may pass whatever frontAlert() returned.
std::shared_ptr<UIViewController> alertControllerOf(const std::shared_ptr<UIView>& view) {
  auto delegate = view ? view->viewDelegate() : nullptr;
  return delegate ? std::dynamic_pointer_cast<UIAlertController>(delegate->responderForView()) : nullptr;
}
}  // namespace

UIDriver::UIDriver()
    : missingImages_(std::make_shared<std::vector<std::string>>()),
      unseenMessages_(std::make_shared<std::vector<std::string>>()) {
  // Comes before the handlers are set, so that whatever the leftovers of an earlier test still run
  // is not recorded against this one.
  resetWorld();
  // The handler shares ownership of the list and does not capture the driver, so it cannot reach
  // into a destroyed one. Each name is kept once, however often it is asked for.
  UIImage::setMissingNamedImageHandler([missing = missingImages_](const std::string& name) {
    if (std::find(missing->begin(), missing->end(), name) == missing->end()) missing->push_back(name);
  });
  // Unlike picture names, repeated messages are all kept.
  UIMessagePlacement::setUnseenMessageHandler(
      [unseen = unseenMessages_](const std::string& text) { unseen->push_back(text); });
}

UIDriver::~UIDriver() {
  // Taken off first, so that nothing the teardown runs is recorded.
  UIImage::setMissingNamedImageHandler(nullptr);
  UIMessagePlacement::setUnseenMessageHandler(nullptr);
  const auto list = [](const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts) out += (out.empty() ? "\"" : ", \"") + text + "\"";
    return out;
  };
  if (!missingImages_->empty()) ADD_FAILURE() << "the screens asked for pictures the bundle lacks: " << list(*missingImages_);
  if (!unseenMessages_->empty()) ADD_FAILURE() << "messages shown on a view in no window: " << list(*unseenMessages_);
  resetWorld();
  // The controllers are detached before the windows are released, and the run loop is drained last
  // for work this has queued.
  for (auto& window : windows_) window->setRootViewController(nullptr);
  windows_.clear();
  RunLoop::runUntilIdle();
}

void UIDriver::resetWorld() {
  // Alerts left by an earlier test would stay key; the keyboard would stay up.
  if (auto alerts = UIAlertWindow::window()) {
    // Walks a copy, because dismissing takes views out of the window's own list.
    for (auto& view : std::vector<std::shared_ptr<UIView>>(alerts->subviews())) {
      if (auto alert = std::dynamic_pointer_cast<UIAlertView>(view)) alert->dismissWithClickedButtonIndex(-1, false);
      if (auto sheet = std::dynamic_pointer_cast<UIActionSheet>(view)) sheet->dismissWithClickedButtonIndex(-1, false);
      // Takes off what neither cast matched, and an alert or sheet still attached after its
      // dismissal.
      if (view->superview()) UIAlertWindow::dismiss(view);
    }
  }
  for (auto& window : UIApplication::sharedApplication().windows()) {
    if (!window->isHidden() && window != UIAlertWindow::window()) window->setHidden(true);
  }
  UIApplication::sharedApplication().reset();
  // Every driver starts on this phone, so usePhone() has an effect only when called after the
  // driver is made.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
  RunLoop::runUntilIdle();
}

std::string usePhone(UIScreenModel model) {
  UIScreen::mainScreen().setModel(model);
  const CGSize size = UIScreen::mainScreen().bounds().size;
  // Read back from the screen after the change and cut to whole points: bounds of 320 by 568 give
  // "320x568".
  return std::to_string(int(size.width)) + "x" + std::to_string(int(size.height));
}

void UIDriver::settle() { RunLoop::runUntilIdle(); }

std::shared_ptr<UIWindow> UIDriver::showInWindow(std::shared_ptr<UIViewController> controller) {
  auto window = UIWindow::create();
  window->setBackgroundColor(UIColor::whiteColor());
  window->setRootViewController(std::move(controller));
  window->makeKeyAndVisible();
  // Kept until the destructor, so a test may drop the returned pointer.
  windows_.push_back(window);
  settle();
  return window;
}

std::shared_ptr<UIWindow> UIDriver::keyWindow() const { return UIApplication::sharedApplication().keyWindow(); }

// Checks the view and each ancestor up to the root, which must be a window: a view in a detached
// tree is not visible. Position and clipping play no part, so a view scrolled out of sight still
// counts as visible.
bool UIDriver::isVisible(const UIView& view) {
  const UIView* v = &view;
  for (;;) {
    if (v->isHidden() || v->alpha() < 0.01) return false;
    auto up = v->superview();
    if (!up) return v->isWindow();
    v = up.get();
  }
}

std::vector<std::shared_ptr<UIView>> UIDriver::collect(Scope scope) const {
  std::vector<std::shared_ptr<UIView>> out;
  std::shared_ptr<UIView> root;
  if (scope.in) {
    root = scope.in->shared();
    // walk() looks only downwards from its root, so a hidden ancestor above the scope's view has
    // to be ruled out here.
    if (!scope.includeHidden && !isVisible(*root)) return out;
  } else {
    // While an alert window is key, a search without a scope sees only that window, not the screen
    // below it. Without a key window the result is empty.
    root = keyWindow();
  }
  if (root) walk(root, scope.includeHidden, out);
  return out;
}

// The first match in walk order wins, so a view that displays the text is returned before a
// subview displaying the same text.
std::shared_ptr<UIView> UIDriver::findByText(const std::string& text, Scope scope) const {
  for (auto& view : collect(scope)) {
    if (showsText(*view, text)) return view;
  }
  return nullptr;
}

std::vector<std::shared_ptr<UIView>> UIDriver::findAllByText(const std::string& text, Scope scope) const {
  std::vector<std::shared_ptr<UIView>> out;
  for (auto& view : collect(scope)) {
    if (showsText(*view, text)) out.push_back(view);
  }
  return out;
}

namespace {
// Toasts and tips in the shown windows, front-most window first.
std::vector<std::shared_ptr<UIView>> shownMessageViews() {
  std::vector<std::shared_ptr<UIView>> out;
  const auto windows = UIApplication::sharedApplication().windows();
  for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
    if ((*w)->isHidden()) continue;
    std::vector<std::shared_ptr<UIView>> views;
    walk(*w, false, views);
    for (auto& view : views) {
      if (std::dynamic_pointer_cast<ToastView>(view) || std::dynamic_pointer_cast<ProgressHUD>(view)) out.push_back(view);
    }
  }
  return out;
}
}  // namespace

std::vector<std::string> UIDriver::shownMessages() const {
  std::vector<std::string> out;
  for (const auto& view : shownMessageViews()) out.push_back(view->displayedText());
  return out;
}

std::string UIDriver::shownToast() const {
  // Windows come front first, but the views of one window come in walk order: of two toasts side
  // by side in a window, the one added first is returned. Progress HUDs are passed over.
  for (const auto& view : shownMessageViews()) {
    if (auto toast = std::dynamic_pointer_cast<ToastView>(view)) return toast->message();
  }
  return "";
}

bool UIDriver::showsMessage(const std::string& text) const {
  const auto shown = shownMessages();
  return std::find(shown.begin(), shown.end(), text) != shown.end();
}

std::shared_ptr<UIView> UIDriver::findByTag(long tag, Scope scope) const {
  for (auto& view : collect(scope)) {
    if (view->tag() == tag) return view;
  }
  return nullptr;
}

std::shared_ptr<UIView> UIDriver::findByAccessibilityId(const std::string& id, Scope scope) const {
  for (auto& view : collect(scope)) {
    if (view->accessibilityIdentifier() == id) return view;
  }
  return nullptr;
}

bool UIDriver::tap(const std::shared_ptr<UIView>& view) {
  // Null is accepted, so a failed search can be passed straight in, as tapText() does.
  if (!view || !isVisible(*view)) return false;
  // A finger lands on the middle of the view and hit-testing decides what it touches. A control (or
  // a label inside one) must be what it touches; a view that takes no touches of its own (a label
  // in a cell) is tapped through the view holding it.
  std::shared_ptr<UIView> control = view;
  while (control && !std::dynamic_pointer_cast<UIControl>(control)) control = control->superview();
  UIView& root = TouchDriver::rootOf(*view);
  const CGPoint point = TouchDriver::centerInRoot(*view);
  // Tested before any finger goes down, so a covered view is refused without touching what covers
  // it.
  auto hit = root.hitTest(point);
  if (!hit) return false;
  // For a label in a button, control is the button and the hit may be the button or anything
  // inside it. For a label in a cell there is no control, and a hit on the cell passes because the
  // label descends from it. An overlay beside either of them fails the test.
  const bool reaches = control ? (hit == control || hit->isDescendantOfView(control.get()))
                               : (hit == view || hit->isDescendantOfView(view.get()) || view->isDescendantOfView(hit.get()));
  if (!reaches) return false;
  TouchDriver::tapAt(root, point);
  settle();
  return true;
}

bool UIDriver::tapAt(const CGPoint& point) {
  auto window = keyWindow();
  if (!window || !TouchDriver::tapAt(*window, point)) return false;
  settle();
  return true;
}

bool UIDriver::longPress(const std::shared_ptr<UIView>& view, double seconds) {
  // Unlike tap(), this does not compare the view with what hit-testing finds: the touch goes to
  // whatever takes it at the view's middle, and true means only that a finger went down. pan() and
  // swipe() work the same way.
  if (!view || !isVisible(*view) || !TouchDriver::longPress(*view, seconds)) return false;
  settle();
  return true;
}

bool UIDriver::pan(const std::shared_ptr<UIView>& view, const CGPoint& translation, double seconds) {
  if (!view || !isVisible(*view) || !TouchDriver::pan(*view, translation, seconds)) return false;
  settle();
  return true;
}

bool UIDriver::swipe(const std::shared_ptr<UIView>& view, unsigned direction) {
  if (!view || !isVisible(*view) || !TouchDriver::swipe(*view, direction)) return false;
  settle();
  return true;
}

bool UIDriver::tapText(const std::string& text, Scope scope) { return tap(findByText(text, scope)); }

bool UIDriver::tapBack() {
  auto nav = visibleNavigationController();
  if (!nav) return false;
  return tap(nav->navigationBar().backButtonView());
}

bool UIDriver::type(const std::shared_ptr<UIView>& input, const std::string& text) {
  UIKeyInput* keys = keyInputOf(input.get());
  if (!keys || !isVisible(*input)) return false;
  // Focus is requested only if the input lacks it; a refusal ends the call before any key is sent.
  if (!input->isFirstResponder() && !input->becomeFirstResponder()) return false;
  // One key per whole character, as a person types: an emoji with its modifiers is one insertion.
  std::size_t index = 0;
  const std::size_t length = NSStringUtf16::length(text);
  while (index < length) {
    // Indexes count UTF-16 units. For "a" followed by a thumbs-up with a skin tone, the length is
    // 5 and the ranges are {0, 1} and {1, 4}, so two insertions are made.
    const NSRange range = NSStringUtf16::rangeOfComposedCharacterSequenceAtIndex(text, index);
    keys->insertText(NSStringUtf16::substringWithRange(text, range));
    index = NSMaxRange(range);
  }
  settle();
  return true;
}

bool UIDriver::clear(const std::shared_ptr<UIView>& input) {
  UIKeyInput* keys = keyInputOf(input.get());
  if (!keys || !isVisible(*input)) return false;
  if (!input->isFirstResponder() && !input->becomeFirstResponder()) return false;
  const std::size_t length = NSStringUtf16::length(input->displayedText());
  // Everything is selected and deleted with one key press. An empty input gains focus but receives
  // no delete key.
  if (length > 0) {
    keys->setSelectedRange(NSMakeRange(0, length));
    keys->deleteBackward();
  }
  settle();
  return true;
}

std::shared_ptr<UIView> UIDriver::frontAlert() const {
  return frontAlertIn(UIApplication::sharedApplication().windows());
}

std::string UIDriver::alertTitle() const {
  auto alert = frontAlert();
  if (auto view = std::dynamic_pointer_cast<UIAlertView>(alert)) return view->title();
  if (auto sheet = std::dynamic_pointer_cast<UIActionSheet>(alert)) return sheet->title();
  if (auto controller = alertControllerOf(alert)) return controller->title();
  return "";
}

// An action sheet has no branch here, so it gives an empty string, just as no alert does.
std::string UIDriver::alertMessage() const {
  auto alert = frontAlert();
  if (auto view = std::dynamic_pointer_cast<UIAlertView>(alert)) return view->message();
  if (auto controller = std::dynamic_pointer_cast<UIAlertController>(alertControllerOf(alert)))
    return controller->message();
  return "";
}

bool UIDriver::pressAlertButton(long index) {
  auto alert = frontAlert();
  std::shared_ptr<UIButton> button;
  if (auto view = std::dynamic_pointer_cast<UIAlertView>(alert)) button = view->buttonAtIndex(index);
  if (auto sheet = std::dynamic_pointer_cast<UIActionSheet>(alert)) button = sheet->buttonAtIndex(index);
  if (auto controller = std::dynamic_pointer_cast<UIAlertController>(alertControllerOf(alert))) {
    // A negative index would become a huge unsigned one. Skipping it leaves the button null, which
    // tap() refuses.
    if (index >= 0) button = controller->buttonAtIndex(static_cast<std::size_t>(index));
  }
  return tap(button);
}

bool UIDriver::pressAlertButton(const std::string& title) {
  auto alert = frontAlert();
  if (!alert) return false;
  // Searching inside the alert alone keeps a button with the same title on the screen below from
  // being pressed.
  for (auto& button : findAllByClass<UIButton>({alert.get(), false})) {
    if (button->currentTitle() == title) return tap(button);
  }
  return false;
}

std::shared_ptr<UIViewController> UIDriver::presentedViewController() const {
  auto window = keyWindow();
  // An alert window is key while an alert shows; the screens are in the normal-level window below.
  if (!window || !window->rootViewController()) {
    // There is no break, so the last shown normal-level window with a root controller wins, which
    // is the front-most.
    for (auto& w : UIApplication::sharedApplication().windows()) {
      if (!w->isHidden() && w->rootViewController() && w->windowLevel() == UIWindowLevelNormal) window = w;
    }
  }
  if (!window || !window->rootViewController()) return nullptr;
  // Follows the chain of presentations to its end. Null when the root presents nothing, which
  // callers take as a sign to use the root itself.
  auto top = window->rootViewController()->presentedViewController();
  while (top) {
    auto next = top->presentedViewController();
    // A controller that names itself as its presented one would otherwise keep the loop going for
    // ever.
    if (!next || next == top) break;
    top = next;
  }
  return top;
}

std::shared_ptr<UINavigationController> UIDriver::visibleNavigationController() const {
  // A presented controller goes before the window's root, so while a plain one is presented the
  // navigation controller beneath it is not returned.
  std::shared_ptr<UIViewController> front = presentedViewController();
  if (!front) {
    auto window = keyWindow();
    if (window && !window->rootViewController()) {
      for (auto& w : UIApplication::sharedApplication().windows()) {
        if (!w->isHidden() && w->rootViewController() && w->windowLevel() == UIWindowLevelNormal) window = w;
      }
    }
    if (window) front = window->rootViewController();
  }
  // Looks through a tab bar controller to its selected tab. If that is not a navigation
  // controller, the cast below gives null.
  if (auto tab = std::dynamic_pointer_cast<UITabBarController>(front)) front = tab->selectedViewController();
  return std::dynamic_pointer_cast<UINavigationController>(front);
}

std::vector<std::shared_ptr<UIViewController>> UIDriver::navigationStack() const {
  auto nav = visibleNavigationController();
  return nav ? nav->viewControllers() : std::vector<std::shared_ptr<UIViewController>>{};
}

std::shared_ptr<UIViewController> UIDriver::topViewController() const {
  std::shared_ptr<UIViewController> front = presentedViewController();
  if (!front) {
    auto window = keyWindow();
    if (window && !window->rootViewController()) {
      for (auto& w : UIApplication::sharedApplication().windows()) {
        if (!w->isHidden() && w->rootViewController() && w->windowLevel() == UIWindowLevelNormal) window = w;
      }
    }
    if (!window) return nullptr;
    front = window->rootViewController();
  }
  // Tabs are unwrapped before navigation, so a tab holding a navigation stack of list and detail
  // gives the detail screen.
  if (auto tab = std::dynamic_pointer_cast<UITabBarController>(front)) front = tab->selectedViewController();
  if (auto nav = std::dynamic_pointer_cast<UINavigationController>(front)) return nav->topViewController();
  return front;
}

bool UIDriver::saveWindowPNG(const std::shared_ptr<UIWindow>& window, const std::string& name,
                             const LayoutCheckOptions& options) const {
  if (!window) return false;
  window->layoutIfNeeded();
  // Violations fail the test here but do not change the result, which tells only whether the
  // picture was written.
  expectCleanLayout(*window, options);
  return window->renderToPNG(testOutputPath(name));
}

bool UIDriver::saveScreenPNG(const std::string& name, const LayoutCheckOptions& options) const {
  const UIScreen& screen = UIScreen::mainScreen();
  auto windows = UIApplication::sharedApplication().windows();
  // Layout has to be current before the check, which judges views by where they lie.
  for (auto& window : windows) window->layoutIfNeeded();
  expectCleanLayout(options);
  const std::string path = testOutputPath(name);
  // Added last, so the keyboard is drawn over the other windows. It missed the layout pass above,
  // so the drawing loop lays each window out again.
  if (UIKeyboard::sharedKeyboard().isVisible()) windows.push_back(UIApplication::sharedApplication().keyboardWindow());
  // The picture is opaque and in the screen's pixels: at a scale of 2, 375x667 points become
  // 750x1334 pixels.
  UIGraphicsBeginImageContextWithOptions(screen.bounds().size, true, screen.scale());
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  for (auto& window : windows) {
    if (window->isHidden()) continue;
    window->layoutIfNeeded();
    // Each window at its place on the screen.
    cairo_save(ctx);
    // The restore below undoes this shift; without it each window's offset would add to the next
    // one's.
    cairo_translate(ctx, window->frame().origin.x, window->frame().origin.y);
    window->renderInContext(ctx);
    cairo_restore(ctx);
  }
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  // Ended before the first return that follows, so that a failure does not leave the context on
  // the stack.
  UIGraphicsEndImageContext();
  if (!image) return false;
  const Data png = UIImagePNGRepresentation(image);
  if (png.empty()) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  // The close comes first in the expression, so the file is closed even after a short write. Its
  // result counts because buffered bytes may reach the disk only then.
  return std::fclose(file) == 0 && ok;
}
