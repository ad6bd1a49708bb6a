#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIKitFwd.h"

// Interface files are built in code: the subsystem that owns a nib registers a factory under the
// nib's name, and the name then loads it. The owner (a controller loading its view, or the caller
// of loadNibNamed) is passed so the factory can set its outlets. Every view made gets awakeFromNib.
class UINib final {
 public:
  using Factory = std::function<std::vector<std::shared_ptr<UIView>>(UIResponder* owner)>;

  // Replaces an earlier factory of the same name.
  static void registerNib(const std::string& name, Factory factory);
  static void unregisterNib(const std::string& name);
  static bool hasNib(const std::string& name);

  // Null for a name nobody registered.
  static std::shared_ptr<UINib> nibWithNibName(const std::string& name);
  // The top-level views of the nib named `name`; empty for an unknown name.
  static std::vector<std::shared_ptr<UIView>> loadNibNamed(const std::string& name, UIResponder* owner = nullptr);

  const std::string& name() const { return name_; }
  std::vector<std::shared_ptr<UIView>> instantiateWithOwner(UIResponder* owner) const;

  UINib(std::string name, Factory factory) : name_(std::move(name)), factory_(std::move(factory)) {}

 private:
  std::string name_;
  Factory factory_;
};
