#pragma once

// Inside the desktop window (and its tests): the GTK widgets and what each part keeps.
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/host/DesktopWindow.h"
#include "platform/uikit/UIKitFwd.h"
#include "platform/uikit/UILocalNotification.h"
#include "platform/webkit/UIWebViewHost.h"

class UIWebView;
class DesktopNotifications;

struct DesktopWindow::Impl final : UIWebViewHost {
  DesktopWindow* owner = nullptr;
  Options options;

  // toplevel > box > (menu bar, overlay > (pages: a layout of the live web views, screen: the drawn views)).
  GtkWidget* toplevel = nullptr;
  GtkWidget* menuBar = nullptr;
  GtkWidget* overlay = nullptr;
  GtkWidget* pages = nullptr;
  GtkWidget* screen = nullptr;
  GtkIMContext* im = nullptr;
  GtkClipboard* clipboard = nullptr;

  // The last picture of the screen, in device pixels.
  cairo_surface_t* picture = nullptr;
  bool rendering = false;
  bool frameRequested = false;
  guint tick = 0;
  unsigned long frames = 0;
  unsigned long paints = 0;
  // Called at the first paint of a picture drawn after frame `after`.
  struct PaintWatch {
    unsigned long after = 0;
    std::function<void()> painted;
  };
  std::vector<PaintWatch> paintWatches;

  // A web view shown live this frame: where it lies on the screen and what of it shows.
  struct Placement {
    CGRect frame;
    CGRect visible;
    double alpha = 1;
  };
  // A web view whose engine view lies in `pages`.
  struct LivePage {
    std::weak_ptr<UIWebView> view;
  };
  std::map<UIWebView*, Placement> placedThisFrame;
  std::map<UIWebView*, LivePage> livePages;
  cairo_region_t* inputRegion = nullptr;

  // The finger the pointer plays while its button is down, and the window it came down on.
  std::shared_ptr<UITouch> touch;
  std::weak_ptr<UIWindow> touchWindow;
  CGPoint touchOrigin;

  bool quitRequested = false;
  unsigned long notificationsShown = 0;

  void build();
  void buildMenu(GtkWidget* box);
  void requestFrame();
  void renderFrame();
  void paintDone();
  void applyPlacements();
  void updateInputShape();
  void installHooks();
  void removeHooks();

  // Input.
  std::shared_ptr<UIWindow> windowAt(const CGPoint& point, CGPoint* origin) const;
  void beginTouch(const CGPoint& point);
  void moveTouch(const CGPoint& point);
  void endTouch(const CGPoint& point);
  // The pointer on a page: the page has it, and the web view's own recognisers see it too. The pointer
  // stands for a finger there as well: a press is held; released where it came down it reaches the
  // page as a click, moved further than a tap allows it scrolls the page by the drag instead.
  void followPagePointer(GtkWidget* web);
  void stopFollowingPagePointer(GtkWidget* web);
  bool pagePressed(GtkWidget* web, const GdkEventButton& event);
  bool pagePointerMoved(GtkWidget* web, const GdkEventMotion& event);
  bool pageReleased(GtkWidget* web, const GdkEventButton& event);
  void scrollPageBy(GtkWidget* web, const GdkEventMotion& event, double dx, double dy);
  void forgetPagePress();
  GdkEvent* pagePress = nullptr;  // the held press, a copy
  bool pageDragging = false;
  CGPoint pageDragLast;
  // Events played to the page by the window itself pass its own handlers untouched.
  bool playingToPage = false;
  bool pointerPressed(const GdkEventButton& event);
  bool pointerMoved(const GdkEventMotion& event);
  bool pointerReleased(const GdkEventButton& event);
  bool wheelScrolled(const GdkEventScroll& event);
  bool keyPressed(GdkEventKey& event);
  void imCommitted(const char* text);
  void imPreeditChanged();
  void placeImCursor();
  // The drawn views take the keys from a page while a drawn field types or an alert shows (a page's
  // prompt or message), and give them back to it once neither does; `pageFocus` is the page's
  // widget meanwhile (a weak pointer).
  void takeKeysFromPage();
  void giveKeysBackToPage();
  // Each frame: an alert that came takes the keys, one that went gives them back.
  void followAlertKeys();
  GtkWidget* pageFocus = nullptr;
  bool alertHadKeys = false;

  // The desktop's side.
  // Addresses a desktop opens go to its default application for the scheme (GIO); without one the
  // user is told so with an alert.
  static constexpr const char* kCannotOpenTitle = "无法打开";
  // Names the address itself (cut when long): a bare "https:" reads as an address built wrong.
  static std::string cannotOpenMessage(const std::string& url);
  static bool desktopHandles(const std::string& scheme);
  static bool openOnDesktop(const std::string& url);
  // The application's notifications that fire while it is not in front, as the desktop's banners.
  void showLocalNotification(const UILocalNotification& notification);
  std::unique_ptr<DesktopNotifications> notifications;
  void showBadge(long number);
  void publishToClipboard(const std::string& text);
  // A vibration: the window shakes sideways for a moment (a desktop has no motor).
  void showVibration();
  // The desktop's own file chooser for the photo pickers (DesktopWindowPhotos.cpp).
  void choosePictureFiles(std::function<void(std::vector<std::string>)> done);
  unsigned long vibrationsShown = 0;
  guint vibrationTimer = 0;
  int vibrationStep = 0;
  int restX = 0;
  int restY = 0;

  bool presentLivePage(UIWebView& view, CGContextRef ctx) override;
  void webViewWillGo(UIWebView& view) override;
};
