#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UIScreen.h"

// The application in a window on the Linux desktop. It draws the screen's windows as the phone
// shows them (a change marks the picture dirty; it is drawn again on the next frame, and a screen
// where nothing moves costs nothing), turns the pointer into touches and the keyboard (input
// methods included) into typing, lays each web view's live page over its view, and plays the
// device's side: focus and minimising move the application between its states, and the menu has the
// events a desktop has no button for. One per process.
class DesktopWindow final {
 public:
  struct Options {
    UIScreenModel screen = UIScreenModel::Phone375x812;
    std::string title = "Chengfan";
  };

  // Whether GTK can open a display here.
  static bool displayAvailable();

  explicit DesktopWindow(const Options& options);
  ~DesktopWindow();
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  void show();
  // Runs the main loop until the window is closed.
  void run();
  // What closing the window does: will-terminate, pending defaults written, the loop told to quit.
  void close();

  // The device's events, as the menu and its key bindings give them.
  void shake();
  void takeScreenshot();
  void memoryWarning();
  // Turns the device to landscape, or back to portrait.
  void rotate();
  void openURL(const std::string& url);
  void deliverPushPayload(const Value& payload);
  void performShortcutItem(const std::string& type);
  // "latitude, longitude": every location request gets that position from now on; "" gives the
  // desktop's location service back. False (and nothing changes) for other text.
  bool simulateLocation(const std::string& text);

  // Pictures of the screen drawn so far, and whether the next one is asked for.
  unsigned long framesDrawn() const;
  bool frameRequested() const;
  // Calls `painted` once, when a picture of the screen drawn after this call is painted in the window.
  void afterNextFramePainted(std::function<void()> painted);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};
