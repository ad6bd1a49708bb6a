/*
 * Puts the application's screen in a GTK window: the views are drawn into one picture, and live
 * web pages lie as real widgets beneath it. A change to a layer asks for a frame; the frame clock
 * then runs renderFrame, which draws the windows back to front. While they draw, web views report
 * their place through presentLivePage and leave a transparent hole. The collected placements then
 * move the page widgets and cut the same holes into the input area, so clicks reach the pages.
 * Platform services reach the window through hooks set last in construction and removed first in
 * destruction.
 */
#include "platform/host/DesktopWindow.h"

#include <pango/pangocairo.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>

#include "platform/device/AudioServices.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/DesktopWindowImpl.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WebEngine.h"

namespace {
// The window whose hooks are installed, null when there is none. Handlers without a context
// pointer go through it and must check it, as they can run after the window has gone.
DesktopWindow::Impl* gWindow = nullptr;

// Every window of the screen back to front, the keyboard's last while it shows.
std::vector<std::shared_ptr<UIWindow>> screenWindows() {
  // Drawing and the input area both use this list, so what lies on top in the picture also lies on
  // top for clicks. The list is a copy; leaving out hidden windows does not touch the
  // application's own.
  auto& application = UIApplication::sharedApplication();
  auto windows = application.windows();
  if (UIKeyboard::sharedKeyboard().isVisible()) windows.push_back(application.keyboardWindow());
  windows.erase(std::remove_if(windows.begin(), windows.end(), [](const auto& w) { return w->isHidden(); }),
                windows.end());
  return windows;
}

// The rectangle `user` covers on the device, in the context's logical pixels (points on screen).
CGRect deviceRect(cairo_t* cr, const CGRect& user, double scale) {
  // All four corners are converted, not two, because a view may be rotated: the box around a 10 by
  // 20 rectangle after a quarter turn is 20 by 10.
  double xs[4] = {user.origin.x, CGRectGetMaxX(user), user.origin.x, CGRectGetMaxX(user)};
  double ys[4] = {user.origin.y, user.origin.y, CGRectGetMaxY(user), CGRectGetMaxY(user)};
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(cr, &xs[i], &ys[i]);
    minX = std::min(minX, xs[i]), maxX = std::max(maxX, xs[i]);
    minY = std::min(minY, ys[i]), maxY = std::max(maxY, ys[i]);
  }
  return CGRectMake(minX / scale, minY / scale, (maxX - minX) / scale, (maxY - minY) / scale);
}

// Rounds the edges, not the size, so rectangles that touch still touch afterwards. With x 10.4 and
// width 20.3 the edges 10.4 and 30.7 become 10 and 31, a width of 21, where rounding the width
// alone would give 20.
cairo_rectangle_int_t pixelRect(const CGRect& r) {
  const int x = static_cast<int>(std::lround(r.origin.x)), y = static_cast<int>(std::lround(r.origin.y));
  return {x, y, static_cast<int>(std::lround(CGRectGetMaxX(r))) - x, static_cast<int>(std::lround(CGRectGetMaxY(r))) - y};
}

// A page widget does not inherit the alpha of the views around it, so the factors up the chain are
// multiplied: a view at 0.5 inside one at 0.5 gives 0.25.
double effectiveAlpha(UIView& view) {
  double alpha = 1;
  for (std::shared_ptr<UIView> v = view.shared(); v; v = v->superview()) alpha *= v->alpha();
  return alpha;
}
}  // namespace

bool DesktopWindow::displayAvailable() {
  // The desktop's font map made first: Pango loads fontconfig on a thread of its own, so the fonts
  // are ready while GTK connects to the display, not looked up when the window's menu is built.
  pango_cairo_font_map_get_default();
  // Answers FALSE where there is no display, while gtk_init would end the process.
  return gtk_init_check(nullptr, nullptr);
}

DesktopWindow::DesktopWindow(const Options& options) : impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
  impl_->options = options;
  // Set before build, which takes the window's size from the screen's bounds.
  UIScreen::mainScreen().setModel(options.screen);
  // GTK with the main queue on its loop before any widget. The web engine's context is made when
  // first needed (the application prewarms it once its launch picture is up).
  RunLoop::context();
  gtk_init_check(nullptr, nullptr);
  impl_->build();
  // Last, so that a handler called from now on finds the widgets in place.
  impl_->installHooks();
}

DesktopWindow::~DesktopWindow() {
  // First, so that nothing that happens during the teardown calls back into this window.
  impl_->removeHooks();
  // The pages belong to their web views, which may live on. They leave this window before it is
  // destroyed, since destroying a GTK container destroys the widgets in it.
  for (auto& [raw, page] : impl_->livePages) {
    if (auto view = page.view.lock()) {
      impl_->stopFollowingPagePointer(GTK_WIDGET(view->engineView()));
      view->returnEngineViewOffscreen();
    }
  }
  impl_->livePages.clear();
  // A tick still pending holds a pointer to this object.
  if (impl_->tick) gtk_widget_remove_tick_callback(impl_->screen, impl_->tick);
  if (impl_->toplevel) gtk_widget_destroy(impl_->toplevel);
  // Released after the widgets, because the screen's key and focus handlers use it.
  if (impl_->im) g_object_unref(impl_->im);
  if (impl_->picture) cairo_surface_destroy(impl_->picture);
  if (impl_->inputRegion) cairo_region_destroy(impl_->inputRegion);
}

void DesktopWindow::show() {
  gtk_widget_show_all(impl_->toplevel);
  impl_->requestFrame();
}

void DesktopWindow::run() {
  // The loop below starts RunLoop again when it returns without close having been called, so
  // another caller's quit does not end the window.
  impl_->quitRequested = false;
  while (!impl_->quitRequested) RunLoop::run();
  // The application has ended: its screens go now, while the window that shows them and the process's
  // services they sign off from still stand; after main returns, those may already be gone.
  UIApplication::sharedApplication().setDelegate(nullptr);
}

void DesktopWindow::close() {
  UIApplication::sharedApplication().terminate();
  // Comes after terminate, so that settings changed while the application ends are included.
  NSUserDefaults::standardUserDefaults().synchronize();
  // Set before the loop is told to quit, because run tests it as soon as the loop returns.
  impl_->quitRequested = true;
  RunLoop::quit();
}

unsigned long DesktopWindow::framesDrawn() const { return impl_->frames; }
bool DesktopWindow::frameRequested() const { return impl_->frameRequested; }

// Remembers the present frame count, so that a repaint of the old picture does not count.
// Registered at frame 7, the callback waits until frame 8 has been rendered and painted. It does
// not ask for a frame itself.
void DesktopWindow::afterNextFramePainted(std::function<void()> painted) {
  impl_->paintWatches.push_back({impl_->frames, std::move(painted)});
}

void DesktopWindow::Impl::paintDone() {
  // The due callbacks are taken out of the list before any runs: one that registers a new watch
  // would otherwise change the vector in the middle of the walk.
  std::vector<std::function<void()>> due;
  auto& watches = paintWatches;
  for (auto it = watches.begin(); it != watches.end();) {
    if (frames > it->after) {
      due.push_back(std::move(it->painted));
      it = watches.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& painted : due) painted();
}

void DesktopWindow::Impl::installHooks() {
  gWindow = this;
  // Runs for every layer change; requestFrame folds them into one frame.
  CALayer::setDisplayChangeHandler([] {
    if (gWindow) gWindow->requestFrame();
  });
  UIWebView::setHost(this);
  UIApplication::sharedApplication().setNotificationPresenters(
      [](const UILocalNotification& n) {
        if (gWindow) gWindow->showLocalNotification(n);
      },
      [](long number) {
        if (gWindow) gWindow->showBadge(number);
      });
  UIPasteboard::generalPasteboard().setSystemClipboard([](const std::string& text) {
    // Deferred to the main loop with a copy of the text, and the window is looked up again when it
    // runs, since it may have gone in between.
    RunLoop::post([text] {
      if (gWindow) gWindow->publishToClipboard(text);
    });
  });
  AudioServices::setVibrationPresenter([] {
    if (gWindow) gWindow->showVibration();
  });
  PHPhotoLibrary::setDesktopFileChooser([](std::function<void(std::vector<std::string>)> done) {
    if (gWindow) gWindow->choosePictureFiles(std::move(done));
  });
  UIApplication::sharedApplication().setDesktopURLHandlers({&Impl::desktopHandles, &Impl::openOnDesktop});
  auto& center = NSNotificationCenter::defaultCenter();
  // The page and the native keyboard share the window's keys: the page gives them up before the
  // keyboard shows and gets them back when it hides.
  center.addObserver(this, UIKeyboardWillShowNotification, [this](const NSNotification&) { takeKeysFromPage(); });
  center.addObserver(this, UIKeyboardWillHideNotification,
                     [this](const NSNotification&) { giveKeysBackToPage(); });
}

void DesktopWindow::Impl::removeHooks() {
  // Another window has installed its own handlers since; clearing them here would cut that one
  // off.
  if (gWindow != this) return;
  gWindow = nullptr;
  CALayer::setDisplayChangeHandler(nullptr);
  UIWebView::setHost(nullptr);
  UIApplication::sharedApplication().setNotificationPresenters(nullptr, nullptr);
  UIPasteboard::generalPasteboard().setSystemClipboard(nullptr);
  AudioServices::setVibrationPresenter(nullptr);
  PHPhotoLibrary::setDesktopFileChooser(nullptr);
  UIApplication::sharedApplication().setDesktopURLHandlers({});
  NSNotificationCenter::defaultCenter().removeObserver(this);
  // GObject would otherwise write null into this member when the focused page is destroyed,
  // possibly after this object is gone.
  if (pageFocus) g_object_remove_weak_pointer(G_OBJECT(pageFocus), reinterpret_cast<gpointer*>(&pageFocus));
  pageFocus = nullptr;
  forgetPagePress();
  // The timer must not fire into a destroyed window.
  if (vibrationTimer) g_source_remove(vibrationTimer);
  vibrationTimer = 0;
}

void DesktopWindow::Impl::build() {
  const CGSize size = UIScreen::mainScreen().bounds().size;
  toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(toplevel), options.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(toplevel), FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(toplevel), box);
  buildMenu(box);

  overlay = gtk_overlay_new();
  gtk_widget_set_size_request(overlay, static_cast<int>(size.width), static_cast<int>(size.height));
  gtk_box_pack_start(GTK_BOX(box), overlay, FALSE, FALSE, 0);
  // The pages lie under the drawn views; the drawn views are transparent where a page shows.
  pages = gtk_layout_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(overlay), pages);
  screen = gtk_drawing_area_new();
  // A drawing area takes no keyboard focus by default, and without it no key events would arrive.
  gtk_widget_set_can_focus(screen, TRUE);
  // GTK delivers to a drawing area just the events asked for. Motion is asked for with button 1
  // held, so plain hovering is not reported.
  gtk_widget_add_events(screen, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK |
                                    GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                    GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), screen);
  // Known before the first frame (from the monitor until the window is up), so pictures can be
  // prepared for it.
  UIScreen::mainScreen().setDrawingScale(std::max(1, gtk_widget_get_scale_factor(screen)));

  g_signal_connect(screen, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer data) -> gboolean {
                     auto* self = static_cast<Impl*>(data);
                     // GTK may ask for a drawing before the first frame has been rendered.
                     if (!self->picture) return FALSE;
                     // Painted over the pages, never cleared: where the picture is transparent the page shows.
                     cairo_set_source_surface(cr, self->picture, 0, 0);
                     cairo_paint(cr);
                     ++self->paints;
                     // After the painting, so the callbacks run once the picture is on its way to
                     // the window.
                     self->paintDone();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(screen, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     // The input method needs the window to place its own popups, and that window
                     // exists only once the widget is realized.
                     gtk_im_context_set_client_window(self->im, gtk_widget_get_window(widget));
                     // requestFrame ignores an unrealized widget, so earlier changes were not
                     // scheduled; this catches up on them.
                     self->requestFrame();
                   }),
                   this);
  g_signal_connect(screen, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer data) {
                     // The overlay's window for the drawn views exists from here; its input shape follows.
                     static_cast<Impl*>(data)->updateInputShape();
                   }),
                   this);
  g_signal_connect(screen, "notify::scale-factor", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     // The scale changes when the window moves to another monitor; renderFrame
                     // then makes a picture of the new size.
                     static_cast<Impl*>(data)->requestFrame();
                   }),
                   this);
  g_signal_connect(screen, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
                     return static_cast<Impl*>(data)->pointerPressed(*e);
                   }),
                   this);
  g_signal_connect(screen, "motion-notify-event", G_CALLBACK(+[](GtkWidget*, GdkEventMotion* e, gpointer data) -> gboolean {
                     return static_cast<Impl*>(data)->pointerMoved(*e);
                   }),
                   this);
  g_signal_connect(screen, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
                     return static_cast<Impl*>(data)->pointerReleased(*e);
                   }),
                   this);
  g_signal_connect(screen, "scroll-event", G_CALLBACK(+[](GtkWidget*, GdkEventScroll* e, gpointer data) -> gboolean {
                     return static_cast<Impl*>(data)->wheelScrolled(*e);
                   }),
                   this);
  g_signal_connect(screen, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer data) -> gboolean {
                     return static_cast<Impl*>(data)->keyPressed(*e);
                   }),
                   this);
  g_signal_connect(screen, "key-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer data) -> gboolean {
                     // Releases go to the input method alone; presses take the way through
                     // keyPressed.
                     return gtk_im_context_filter_keypress(static_cast<Impl*>(data)->im, e);
                   }),
                   this);
  g_signal_connect(screen, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEventFocus*, gpointer data) -> gboolean {
                     gtk_im_context_focus_in(static_cast<Impl*>(data)->im);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(screen, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEventFocus*, gpointer data) -> gboolean {
                     gtk_im_context_focus_out(static_cast<Impl*>(data)->im);
                     return FALSE;
                   }),
                   this);

  im = gtk_im_multicontext_new();
  g_signal_connect(im, "commit", G_CALLBACK(+[](GtkIMContext*, const char* text, gpointer data) {
                     static_cast<Impl*>(data)->imCommitted(text);
                   }),
                   this);
  g_signal_connect(im, "preedit-changed", G_CALLBACK(+[](GtkIMContext*, gpointer data) {
                     static_cast<Impl*>(data)->imPreeditChanged();
                   }),
                   this);

  // The application's states follow the window: focus, minimising, closing.
  g_signal_connect(toplevel, "notify::is-active", G_CALLBACK(+[](GObject* window, GParamSpec*, gpointer) {
                     auto& application = UIApplication::sharedApplication();
                     if (gtk_window_is_active(GTK_WINDOW(window))) {
                       // An application in another state, such as the background, is left alone
                       // here; its way back is the window-state handler below.
                       if (application.applicationState() == UIApplicationStateInactive) application.becomeActive();
                     } else {
                       application.resignActive();
                     }
                   }),
                   this);
  g_signal_connect(toplevel, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer) -> gboolean {
                     // Maximising, focus and other state changes come through the same event and
                     // are passed over.
                     if (!(e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
                     auto& application = UIApplication::sharedApplication();
                     if (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) {
                       application.enterBackground();
                     } else {
                       application.enterForeground();
                     }
                     return FALSE;
                   }),
                   this);
  g_signal_connect(toplevel, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<Impl*>(data)->owner->close();
                     return TRUE;  // the window goes with the DesktopWindow
                   }),
                   this);

  clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  g_signal_connect(clipboard, "owner-change", G_CALLBACK(+[](GtkClipboard* board, GdkEvent*, gpointer) {
                     // The text arrives later, without blocking; it is null when the clipboard
                     // holds none, and the pasteboard then keeps what it has.
                     gtk_clipboard_request_text(
                         board,
                         [](GtkClipboard*, const gchar* text, gpointer) {
                           if (text) UIPasteboard::generalPasteboard().takeSystemString(text);
                         },
                         nullptr);
                   }),
                   this);
}

void DesktopWindow::Impl::publishToClipboard(const std::string& text) {
  // GTK keeps its own copy, so the caller's text need not outlive the call.
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
}

void DesktopWindow::Impl::requestFrame() {
  // Changes made while the views draw are ignored, because each frame would otherwise call for the
  // next without end. An unrealized widget is skipped too; its realize handler asks again.
  if (rendering || frameRequested || !screen || !gtk_widget_get_realized(screen)) return;
  frameRequested = true;
  // One frame for any number of changes: the tick runs once on the next frame of the clock.
  tick = gtk_widget_add_tick_callback(
      screen,
      [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        // The tick removes itself by its return value, so its id is cleared here; the destructor
        // would otherwise remove one that no longer exists.
        self->tick = 0;
        // Cleared before rendering, so a change made after the drawing can ask for another frame.
        self->frameRequested = false;
        self->renderFrame();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// Draws the windows into the picture, then brings the page widgets and the input area in line with
// what was drawn. The order matters: both of those read the placements collected during the
// drawing.
void DesktopWindow::Impl::renderFrame() {
  const CGSize size = UIScreen::mainScreen().bounds().size;
  const int scale = std::max(1, gtk_widget_get_scale_factor(screen));
  UIScreen::mainScreen().setDrawingScale(scale);
  // Comparing the width catches the first frame and a change of scale alike: a screen 320 points
  // wide needs 640 pixels at scale 2.
  if (!picture || cairo_image_surface_get_width(picture) != static_cast<int>(size.width) * scale) {
    if (picture) cairo_surface_destroy(picture);
    picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width) * scale,
                                         static_cast<int>(size.height) * scale);
    // Lets the views go on drawing in points, whatever the pixel scale.
    cairo_surface_set_device_scale(picture, scale, scale);
  }
  cairo_t* cr = cairo_create(picture);
  // A screen with no window on it is black, as the phone's is.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  // Filled anew by presentLivePage; a page not reported during this frame counts as off the
  // screen.
  placedThisFrame.clear();
  rendering = true;
  for (auto& window : screenWindows()) {
    cairo_save(cr);
    cairo_translate(cr, window->frame().origin.x, window->frame().origin.y);
    window->renderInContext(cr);
    cairo_restore(cr);
  }
  // Ends before the steps below, so changes they cause are scheduled and not swallowed.
  rendering = false;
  cairo_destroy(cr);
  // Counted before the repaint is queued, so that paintDone finds the watches due when the draw
  // comes.
  ++frames;
  applyPlacements();
  updateInputShape();
  followAlertKeys();
  gtk_widget_queue_draw(screen);
}

// Called for a web view as its turn to draw comes. True means the page is shown live and its hole
// has been cut; false means it is not shown that way.
bool DesktopWindow::Impl::presentLivePage(UIWebView& view, CGContextRef ctx) {
  if (!rendering) return false;  // a picture of a window the application takes itself
  double scaleX = 1, scaleY = 1;
  cairo_surface_get_device_scale(cairo_get_target(ctx), &scaleX, &scaleY);
  Placement placement;
  placement.frame = deviceRect(ctx, view.bounds(), scaleX);
  double x1, y1, x2, y2;
  // The extents are in the view's own coordinates, so they are converted the same way as its
  // bounds.
  cairo_clip_extents(ctx, &x1, &y1, &x2, &y2);
  const CGRect clip = deviceRect(ctx, CGRectMake(x1, y1, x2 - x1, y2 - y1), scaleX);
  // The frame keeps the page's full size while this is the part that can be seen. A 320 by 600
  // page at y 64 on a 480 point screen, with no tighter clip, shows 416 points.
  placement.visible = CGRectIntersection(CGRectIntersection(placement.frame, clip), UIScreen::mainScreen().bounds());
  placement.alpha = effectiveAlpha(view);
  placedThisFrame[&view] = placement;
  // The page shows through: nothing of the views below it stays here.
  cairo_save(ctx);
  // Sets the area to fully transparent, still within the current clip. Views drawn later paint
  // over the hole and so appear above the page.
  cairo_set_operator(ctx, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(ctx, 0, 0, view.bounds().size.width, view.bounds().size.height);
  cairo_fill(ctx);
  cairo_restore(ctx);
  return true;
}

void DesktopWindow::Impl::applyPlacements() {
  // Pages that left go first, before the ones on the screen are placed.
  for (auto it = livePages.begin(); it != livePages.end();) {
    if (placedThisFrame.count(it->first)) {
      ++it;
      continue;
    }
    // Off the screen (hidden, removed, its window gone): back to its own off-screen window.
    if (auto view = it->second.view.lock()) {
      stopFollowingPagePointer(GTK_WIDGET(view->engineView()));
      view->returnEngineViewOffscreen();
    }
    it = livePages.erase(it);
  }
  for (auto& [raw, placement] : placedThisFrame) {
    LivePage& page = livePages[raw];
    // Kept to find the view again when it leaves the screen without having been placed.
    page.view = std::static_pointer_cast<UIWebView>(raw->shared());
    GtkWidget* web = GTK_WIDGET(raw->engineView());
    const cairo_rectangle_int_t frame = pixelRect(placement.frame);
    if (gtk_widget_get_parent(web) != pages) {
      // A GTK widget has one parent at a time, so it leaves its off-screen window before it joins
      // this one.
      if (GtkWidget* parent = gtk_widget_get_parent(web)) gtk_container_remove(GTK_CONTAINER(parent), web);
      gtk_layout_put(GTK_LAYOUT(pages), web, frame.x, frame.y);
      // Just on entry, so the handlers are not connected again every frame; the matching stop
      // comes when the page leaves.
      followPagePointer(web);
    }
    // The whole page lies at the view's frame; the drawn views cover what a scroll view clips away.
    gtk_layout_move(GTK_LAYOUT(pages), web, frame.x, frame.y);
    // At least 1 by 1, even when the view's frame is empty.
    gtk_widget_set_size_request(web, std::max(1, frame.width), std::max(1, frame.height));
    gtk_widget_set_opacity(web, placement.alpha);
    gtk_widget_show(web);
  }
}

// Both maps are keyed by the bare address. An entry left behind would point to a dead view, or
// match a new one made at the same address.
void DesktopWindow::Impl::webViewWillGo(UIWebView& view) {
  if (livePages.count(&view)) stopFollowingPagePointer(GTK_WIDGET(view.engineView()));
  livePages.erase(&view);
  placedThisFrame.erase(&view);
}

namespace {
// Walks a window as it is drawn: web views shown live make holes in the native area; views above
// one that take touches fill their part of the hole again.
struct InputShapeWalk {
  const std::map<UIWebView*, DesktopWindow::Impl::Placement>& live;
  // Starts as the whole screen and is changed in place; the caller owns it.
  cairo_region_t* region;
  // Stays set for the later windows as well. Before the first hole the region is still full, so
  // filling could change nothing.
  bool pageBelow = false;

  void visit(UIView& view, const CGPoint& origin, CGRect clip, bool interactive) {
    // A hidden view takes its whole subtree out of the walk.
    if (view.isHidden() || view.alpha() <= 0) return;
    // Passed down, so a view inside one that ignores touches ignores them as well. A view at alpha
    // 0.005 is still walked but takes no clicks.
    interactive = interactive && view.isUserInteractionEnabled() && view.alpha() >= 0.01;
    // Converted to the window's coordinates first, then moved by the window's place on the screen.
    CGRect rect = view.convertRectToView(view.bounds(), nullptr);
    rect = CGRectOffset(rect, origin.x, origin.y);
    const CGRect visible = CGRectIntersection(rect, clip);
    auto* web = dynamic_cast<UIWebView*>(&view);
    // A page that takes no touches gets no hole, so the drawn views keep the clicks there.
    if (web && live.count(web) && interactive) {
      const cairo_rectangle_int_t hole = pixelRect(live.at(web).visible);
      cairo_region_subtract_rectangle(region, &hole);
      pageBelow = true;
    } else if (pageBelow && interactive && !CGRectIsEmpty(visible)) {
      // Views come in drawing order, so the later change wins: a 100 by 40 button over a page
      // fills just its own 100 by 40 part of the hole.
      const cairo_rectangle_int_t area = pixelRect(visible);
      cairo_region_union_rectangle(region, &area);
    }
    // Narrows the clip for the subviews only if this view clips; otherwise they may reach beyond
    // it and still take clicks there.
    if (view.clipsToBounds()) clip = visible;
    for (auto& sub : view.subviewsInDrawingOrder()) visit(*sub, origin, clip, interactive);
  }
};
}  // namespace

void DesktopWindow::Impl::updateInputShape() {
  GdkWindow* overlayWindow = gtk_widget_get_parent_window(screen);
  // Until the overlay has made a separate window for the drawn views, the parent window is the
  // overlay's own, and shaping that would cut off the pages too.
  if (!overlayWindow || overlayWindow == gtk_widget_get_window(overlay)) return;
  const CGSize size = UIScreen::mainScreen().bounds().size;
  const cairo_rectangle_int_t all{0, 0, static_cast<int>(size.width), static_cast<int>(size.height)};
  cairo_region_t* region = cairo_region_create_rectangle(&all);
  InputShapeWalk walk{placedThisFrame, region};
  for (auto& window : screenWindows()) {
    walk.visit(*window, window->frame().origin, UIScreen::mainScreen().bounds(), true);
  }
  // Most frames leave the shape as it was; comparing first saves a call to the window system.
  if (inputRegion && cairo_region_equal(inputRegion, region)) {
    cairo_region_destroy(region);
    return;
  }
  if (inputRegion) cairo_region_destroy(inputRegion);
  // Ownership passes to the member, which keeps the region for the next comparison until it is
  // replaced or the window is destroyed.
  inputRegion = region;
  // Clicks inside the holes go on to the pages below; everywhere else the drawn views take them.
  gdk_window_input_shape_combine_region(overlayWindow, inputRegion, 0, 0);
}
