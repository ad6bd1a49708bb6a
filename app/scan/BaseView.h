#pragma once

#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include "platform/uikit/UIView.h"

// The base of views laid out in an interface file of their own.
class BaseView : public UIView {
 public:
  // The first top-level view of the nib `name`; without a name, of the nib named exactly like the
  // class T. Null when no such nib is registered or it holds no view.
  template <class T = BaseView>
  static std::shared_ptr<UIView> initFromNib(const std::optional<std::string>& name = std::nullopt) {
    return initFromNibNamed(name ? *name : nibNameOf(typeid(T)));
  }
  static std::shared_ptr<UIView> initFromNibNamed(const std::string& name);
  static std::string nibNameOf(const std::type_info& type);
};
