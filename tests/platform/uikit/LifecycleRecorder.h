/*
 * Records lifecycle and navigation callbacks as short strings in a log that several objects share.
 * A test makes one log, hands it to its controllers and to the navigation delegate, and then reads
 * a single sequence that shows how their callbacks interleave. The log is held by shared pointer,
 * so it stays alive as long as the test or a recorder still holds it.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIViewController.h"

// A shared log of callbacks, for checking their order across controllers.
using CallbackLog = std::shared_ptr<std::vector<std::string>>;

inline CallbackLog makeLog() { return std::make_shared<std::vector<std::string>>(); }

// A screen that writes each lifecycle callback as "<name>.<callback>".
class RecordingController : public UIViewController {
 public:
  static std::shared_ptr<RecordingController> create(std::string name, CallbackLog log) {
    return std::make_shared<RecordingController>(std::move(name), std::move(log));
  }
  RecordingController(std::string name, CallbackLog log) : name_(std::move(name)), log_(std::move(log)) {}

  void viewDidLoad() override { add("viewDidLoad"); }
  void viewWillAppear(bool) override { add("willAppear"); }
  void viewDidAppear(bool) override { add("didAppear"); }
  void viewWillDisappear(bool) override { add("willDisappear"); }
  void viewDidDisappear(bool) override { add("didDisappear"); }
  // A null parent means the controller is leaving its container, so it gets its own entry and a
  // removal can be told from an insertion.
  void willMoveToParentViewController(UIViewController* parent) override { add(parent ? "willMove" : "willMove(nil)"); }
  void didMoveToParentViewController(UIViewController* parent) override { add(parent ? "didMove" : "didMove(nil)"); }
  void didReceiveMemoryWarning() override { add("memoryWarning"); }

  const std::string& name() const { return name_; }

 private:
  // A controller named "home" that is about to appear adds "home.willAppear".
  void add(const std::string& what) { log_->push_back(name_ + "." + what); }

  std::string name_;
  CallbackLog log_;
};

// Its entries put the event first, as in "willShow home", so they can't be mistaken for the
// controllers' own "home.willAppear" in the same log.
class RecordingNavigationDelegate final : public UINavigationControllerDelegate {
 public:
  explicit RecordingNavigationDelegate(CallbackLog log) : log_(std::move(log)) {}
  void navigationControllerWillShowViewController(UINavigationController&, UIViewController& c, bool) override {
    log_->push_back("willShow " + nameOf(c));
  }
  void navigationControllerDidShowViewController(UINavigationController&, UIViewController& c, bool) override {
    log_->push_back("didShow " + nameOf(c));
  }

 private:
  static std::string nameOf(UIViewController& c) {
    // The pointer form of the cast gives null for another kind of controller instead of throwing,
    // and such a controller is logged as "?".
    auto* r = dynamic_cast<RecordingController*>(&c);
    return r ? r->name() : "?";
  }
  CallbackLog log_;
};
