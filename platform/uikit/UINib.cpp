/*
 * Loading by name looks up the registered factory, runs it with the owner and then sends
 * awakeFromNib through each returned view tree.
 */
#include "platform/uikit/UINib.h"

#include <map>

#include "platform/uikit/UIView.h"

namespace {
std::map<std::string, UINib::Factory>& nibs() {
  static std::map<std::string, UINib::Factory> registry;
  return registry;
}

void awake(UIView& view) {
  // Walks a copy of the child list, since an awakeFromNib that adds or removes subviews would
  // otherwise invalidate the loop's iterators.
  for (auto& sub : std::vector<std::shared_ptr<UIView>>(view.subviews())) awake(*sub);
  view.awakeFromNib();
}
}  // namespace

void UINib::registerNib(const std::string& name, Factory factory) { nibs()[name] = std::move(factory); }

void UINib::unregisterNib(const std::string& name) { nibs().erase(name); }

bool UINib::hasNib(const std::string& name) { return nibs().count(name) != 0; }

std::shared_ptr<UINib> UINib::nibWithNibName(const std::string& name) {
  auto it = nibs().find(name);
  if (it == nibs().end()) return nullptr;
  // The new nib copies the factory, so it still works after the name is unregistered or registered
  // again.
  return std::make_shared<UINib>(name, it->second);
}

std::vector<std::shared_ptr<UIView>> UINib::loadNibNamed(const std::string& name, UIResponder* owner) {
  auto nib = nibWithNibName(name);
  return nib ? nib->instantiateWithOwner(owner) : std::vector<std::shared_ptr<UIView>>{};
}

std::vector<std::shared_ptr<UIView>> UINib::instantiateWithOwner(UIResponder* owner) const {
  if (!factory_) return {};
  auto views = factory_(owner);
  // Outlets are set by now; subviews wake before their superviews, as the platform decodes them.
  for (auto& view : views) {
    if (view) awake(*view);
  }
  return views;
}
