#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UIKitFwd.h"

// Storyboards are built in code: the subsystem that owns a screen registers a factory for the
// storyboard's initial controller and for each identifier, and the names then create them.
//
//   UIStoryboard::registerInitialViewController("LoginByPhoneViewController",
//                                               [] { return LoginByPhoneViewController::create(); });
//   auto login = UIStoryboard::storyboardWithName("LoginByPhoneViewController")->instantiateInitialViewController();
class UIStoryboard final {
 public:
  using Factory = std::function<std::shared_ptr<UIViewController>()>;

  // Each replaces an earlier factory of the same storyboard (and identifier).
  static void registerInitialViewController(const std::string& storyboard, Factory factory);
  static void registerViewController(const std::string& storyboard, const std::string& identifier, Factory factory);
  static void unregisterStoryboard(const std::string& storyboard);

  // Null for a storyboard nobody registered.
  static std::shared_ptr<UIStoryboard> storyboardWithName(const std::string& name);

  const std::string& name() const { return name_; }
  // Null when the storyboard has no initial controller or no such identifier.
  std::shared_ptr<UIViewController> instantiateInitialViewController() const;
  std::shared_ptr<UIViewController> instantiateViewControllerWithIdentifier(const std::string& identifier) const;

  explicit UIStoryboard(std::string name) : name_(std::move(name)) {}

 private:
  std::string name_;
};
