/*
 * Stands in for storyboard files with a registry of factories, filed by storyboard name and then
 * by view controller identifier. Factories must be registered before a storyboard is asked for by
 * name. Each instantiate call looks up the registry again and runs the factory found, and a
 * missing entry or empty factory gives null.
 */
#include "platform/uikit/UIStoryboard.h"

#include <map>

#include "platform/uikit/UIViewController.h"

namespace {
struct StoryboardEntry {
  UIStoryboard::Factory initial;
  std::map<std::string, UIStoryboard::Factory> byIdentifier;
};

// The map is built on first use, so code that registers during static initialisation finds it
// ready.
std::map<std::string, StoryboardEntry>& storyboards() {
  static std::map<std::string, StoryboardEntry> registry;
  return registry;
}
}  // namespace

void UIStoryboard::registerInitialViewController(const std::string& storyboard, Factory factory) {
  // Creates the storyboard's entry if needed; registering again replaces the earlier factory.
  storyboards()[storyboard].initial = std::move(factory);
}

void UIStoryboard::registerViewController(const std::string& storyboard, const std::string& identifier,
                                          Factory factory) {
  storyboards()[storyboard].byIdentifier[identifier] = std::move(factory);
}

void UIStoryboard::unregisterStoryboard(const std::string& storyboard) { storyboards().erase(storyboard); }

std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithName(const std::string& name) {
  if (!storyboards().count(name)) return nullptr;
  // The object finds its entries by name when used, so unregistering the storyboard later makes
  // its instantiate calls return null.
  return std::make_shared<UIStoryboard>(name);
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateInitialViewController() const {
  auto it = storyboards().find(name_);
  if (it == storyboards().end() || !it->second.initial) return nullptr;
  return it->second.initial();
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateViewControllerWithIdentifier(
    const std::string& identifier) const {
  auto it = storyboards().find(name_);
  if (it == storyboards().end()) return nullptr;
  auto found = it->second.byIdentifier.find(identifier);
  if (found == it->second.byIdentifier.end() || !found->second) return nullptr;
  return found->second();
}
