#pragma once

#include <memory>

#include "platform/uikit/UIApplicationDelegate.h"

// The one object of the shell: the application's delegate, reached by every subsystem through
// UIApplication::sharedApplication().delegate().
class AppDelegate final : public UIApplicationDelegate, public std::enable_shared_from_this<AppDelegate> {
 public:
  static std::shared_ptr<AppDelegate> create();
  // The application's delegate when it is an AppDelegate, else null.
  static std::shared_ptr<AppDelegate> shared();

  // The application icon's badge: set only when badges are permitted and the number changes.
  bool canChangeBadge() const;
  void changeApplicationBadge(unsigned long number);

  // The usage-event upload: batches of the oldest events to the public cloud, one loop at a time.
  // `wait` pauses before the first batch (when entering the background). Main thread only.
  void startUploadEvent(bool wait);
  void uploadEvents(bool wait);
  bool isUploading() const { return isUploading_; }

 private:
  AppDelegate() = default;
  void uploadPass();
  void finishUpload();

  bool isUploading_ = false;
};
