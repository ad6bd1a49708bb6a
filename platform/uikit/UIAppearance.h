#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "platform/uikit/UIKitFwd.h"

// Appearance values per class: a setter registered for a class applies to every view of that class
// or a subclass when the view first enters a window. A subclass's value for the same key wins over
// its superclass's, whatever the order of registration.
//
//   UIAppearance::forClass<UINavigationBar>().set("barTintColor",
//       [c](UINavigationBar& bar) { bar.setBarTintColor(c); });
//   UIAppearance::forClass<MessageCell>().set("bubbleMaxWidth", 220.0, &MessageCell::setBubbleMaxWidth);
//   double w = UIAppearance::forClass<MessageCell>().get<double>("bubbleMaxWidth").value_or(200);
class UIAppearance final {
 public:
  template <class T>
  class Proxy {
   public:
    // Replaces an earlier value of the same key for the same class.
    void set(const std::string& key, std::function<void(T&)> apply) { set(key, std::any(), std::move(apply)); }
    // A value the proxy keeps (get reads it back) and a setter that applies it to each view.
    template <class V, class Owner, class Param>
    void set(const std::string& key, const V& value, void (Owner::*setter)(Param)) {
      static_assert(std::is_base_of_v<Owner, T>, "the setter must belong to the class or a superclass");
      set(key, std::any(value), [value, setter](T& view) { (view.*setter)(value); });
    }
    // The value set on this class's proxy under the key (not a superclass's); empty when none.
    template <class V>
    std::optional<V> get(const std::string& key) const {
      const std::any* value = UIAppearance::valueFor(typeid(T), key);
      if (!value) return std::nullopt;
      if (const V* typed = std::any_cast<V>(value)) return *typed;
      return std::nullopt;
    }

   private:
    void set(const std::string& key, std::any value, std::function<void(T&)> apply) {
      UIAppearance::registerValue(
          typeid(T), key, std::move(value),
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
  // How many times reset() has run: a class that registers its defaults once registers them again
  // after a reset, whichever test ran first.
  static unsigned resets();

 private:
  using Apply = std::function<void(UIView&)>;
  using Matches = std::function<bool(UIView&)>;
  // Type relations without a class registry: a class's thrower is caught by its superclasses' catchers.
  using Thrower = std::function<void()>;
  using Catcher = std::function<bool(const Thrower&)>;
  static void registerValue(const std::type_info& type, const std::string& key, std::any value, Apply apply,
                            Matches matches, Thrower thrower, Catcher catcher);
  static const std::any* valueFor(const std::type_info& type, const std::string& key);
};
