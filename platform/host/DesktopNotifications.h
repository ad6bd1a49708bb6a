#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UILocalNotification.h"

// The desktop's notification service (org.freedesktop.Notifications on the session bus), spoken to
// without the main thread ever waiting on it: every call is asynchronous, at most one banner is on
// its way, and while it is only the newest one asked for waits (a burst shows its latest news, not a
// queue of stale ones behind a slow service). Whether a service is there is found out once, at the
// first banner: without a session bus (no DBUS_SESSION_BUS_ADDRESS, no $XDG_RUNTIME_DIR/bus) there
// is none, and no bus is ever launched for it.
class DesktopNotifications final {
 public:
  // A click on a banner: the notification it showed.
  using Opened = std::function<void(const UILocalNotification&)>;

  DesktopNotifications(std::string applicationName, Opened opened);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  void show(const std::string& summary, const UILocalNotification& notification);

  enum class Service { Unknown, Looking, There, Absent };
  Service service() const;
  // Banners handed to the service so far, and those answered.
  unsigned long sent() const;
  unsigned long answered() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};
