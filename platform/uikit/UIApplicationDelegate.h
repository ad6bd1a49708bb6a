#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIApplicationShortcutItem.h"
#include "platform/uikit/UIKitFwd.h"
#include "platform/uikit/UILocalNotification.h"

// What the application tells its delegate, in the platform's order (the delegate first, then the
// matching notification). Everything runs on the main thread.
class UIApplicationDelegate {
 public:
  virtual ~UIApplicationDelegate() = default;

  // The window the delegate owns, for code that reaches it through the application.
  virtual std::shared_ptr<UIWindow> window() const { return nullptr; }

  virtual bool applicationDidFinishLaunchingWithOptions(UIApplication&, const Value& launchOptions) {
    (void)launchOptions;
    return true;
  }
  virtual void applicationWillResignActive(UIApplication&) {}
  virtual void applicationDidEnterBackground(UIApplication&) {}
  virtual void applicationWillEnterForeground(UIApplication&) {}
  virtual void applicationDidBecomeActive(UIApplication&) {}
  virtual void applicationWillTerminate(UIApplication&) {}
  virtual void applicationDidReceiveMemoryWarning(UIApplication&) {}
  // An address of one of the application's own schemes, opened by another application.
  virtual bool applicationOpenURL(UIApplication&, const std::string& url, const std::string& sourceApplication,
                                  const Value& annotation) {
    (void)url, (void)sourceApplication, (void)annotation;
    return false;
  }
  // What the user allowed notifications to do (a mask of UIUserNotificationType).
  virtual void applicationDidRegisterUserNotificationSettings(UIApplication&, unsigned long types) { (void)types; }
  // The push token of this device, or why there is none.
  virtual void applicationDidRegisterForRemoteNotificationsWithDeviceToken(UIApplication&, const Data& token) {
    (void)token;
  }
  virtual void applicationDidFailToRegisterForRemoteNotificationsWithError(UIApplication&, const std::string& error) {
    (void)error;
  }
  // A push payload delivered while the application runs.
  virtual void applicationDidReceiveRemoteNotification(UIApplication&, const Value& userInfo) { (void)userInfo; }
  // The user opened a local notification the application showed (it is inactive while it hears this).
  virtual void applicationDidReceiveLocalNotification(UIApplication&, const UILocalNotification& notification) {
    (void)notification;
  }
  // The same with the application's state when the notification fired: one that fired in front is
  // heard a turn later, when the application may no longer be active.
  virtual void applicationDidReceiveLocalNotificationInState(UIApplication& application,
                                                              const UILocalNotification& notification,
                                                              UIApplicationState stateWhenFired) {
    (void)stateWhenFired;
    applicationDidReceiveLocalNotification(application, notification);
  }
  // The user chose one of the icon's shortcut items; the handler is told whether it was handled.
  virtual void applicationPerformActionForShortcutItem(UIApplication&, const UIApplicationShortcutItem& item,
                                                       const std::function<void(bool succeeded)>& completionHandler) {
    (void)item;
    if (completionHandler) completionHandler(false);
  }
};
