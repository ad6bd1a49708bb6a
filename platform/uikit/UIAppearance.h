#pragma once

#include <functional>
#include <string>
#include <typeinfo>

#include "platform/uikit/UIKitFwd.h"

// Appearance values per class: a setter registered for a class applies to every view of that class
// or a subclass when the view first enters a window. A subclass's value for the same key wins over
// its superclass's, whatever the order of registration.
//
//   UIAppearance::forClass<UINavigationBar>().set("barTintColor",
//       [c](UINavigationBar& bar) { bar.setBarTintColor(c); });
class UIAppearance final {
 public:
  template <class T>
  class Proxy {
   public:
    // Replaces an earlier value of the same key for the same class.
    void set(const std::string& key, std::function<void(T&)> apply) {
      UIAppearance::registerValue(
          typeid(T), key,
          [apply = std::move(apply)](UIView& view) {
            if (auto* typed = dynamic_cast<T*>(&view)) apply(*typed);
          },
          [](UIView& view) { return dynamic_cast<T*>(&view) != nullptr; },
          [] { throw static_cast<T*>(nullptr); },
          [](const std::function<void()>& thrower) {
            try {
              thrower();
            } catch (T*) {
              return true;
            } catch (...) {
            }
            return false;
          });
    }
  };

  template <class T>
  static Proxy<T> forClass() {
    return {};
  }

  // Applies every matching value to the view: superclasses' first, then subclasses'.
  static void applyTo(UIView& view);
  // Forgets every value (tests start clean).
  static void reset();

 private:
  using Apply = std::function<void(UIView&)>;
  using Matches = std::function<bool(UIView&)>;
  // Type relations without a class registry: a class's thrower is caught by its superclasses' catchers.
  using Thrower = std::function<void()>;
  using Catcher = std::function<bool(const Thrower&)>;
  static void registerValue(const std::type_info& type, const std::string& key, Apply apply, Matches matches,
                            Thrower thrower, Catcher catcher);
};
