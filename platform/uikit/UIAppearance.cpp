/*
 * Keeps one process-wide list of appearance setters, each tied to a class and a key, and runs the
 * matching ones on a view. How two classes relate is found by throwing a typed null pointer from
 * one entry and seeing whether the other entry catches it. UIView::applyAppearanceOnce() starts
 * this at most once for a view.
 */
#include "platform/uikit/UIAppearance.h"

#include <algorithm>
#include <typeindex>
#include <vector>

#include "platform/uikit/UIView.h"

namespace {
struct Entry {
  std::type_index type;
  std::string key;
  std::any value;
  std::function<void(UIView&)> apply;
  std::function<bool(UIView&)> matches;
  std::function<void()> thrower;
  std::function<bool(const std::function<void()>&)> catcher;
};

std::vector<Entry>& entries() {
  static std::vector<Entry> list;
  return list;
}
}  // namespace

void UIAppearance::registerValue(const std::type_info& type, const std::string& key, std::any value, Apply apply,
                                 Matches matches, Thrower thrower, Catcher catcher) {
  auto& list = entries();
  // The old entry goes and the new one joins the end, so setting a key again also moves it behind
  // others of the same rank.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const Entry& e) { return e.type == std::type_index(type) && e.key == key; }),
             list.end());
  list.push_back(Entry{type, key, std::move(value), std::move(apply), std::move(matches), std::move(thrower),
                       std::move(catcher)});
}

const std::any* UIAppearance::valueFor(const std::type_info& type, const std::string& key) {
  for (const Entry& e : entries()) {
    // Entries registered with only a function hold no value and are passed over.
    if (e.type == std::type_index(type) && e.key == key && e.value.has_value()) return &e.value;
  }
  return nullptr;
}

namespace {
unsigned& resetCount() {
  static unsigned count = 0;
  return count;
}
}  // namespace

void UIAppearance::reset() {
  entries().clear();
  ++resetCount();
}

unsigned UIAppearance::resets() { return resetCount(); }

void UIAppearance::applyTo(UIView& view) {
  std::vector<const Entry*> matching;
  for (const Entry& e : entries()) {
    if (e.matches(view)) matching.push_back(&e);
  }
  // Every matching class is an ancestor-or-self of the view's class, so they form a chain: order it
  // from the most general to the most specific by counting how many others each one derives from.
  std::vector<std::pair<std::size_t, const Entry*>> ranked;
  for (const Entry* e : matching) {
    std::size_t depth = 0;
    for (const Entry* other : matching) {
      // This counts entries, not classes: with two keys on UIView and one on UILabel, the UIView
      // entries get 0 and the UILabel entry gets 2, so it is applied last and wins.
      if (other->type != e->type && other->catcher(e->thrower)) ++depth;
    }
    ranked.emplace_back(depth, e);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [depth, e] : ranked) e->apply(view);
}

void UIView::applyAppearanceOnce() {
  if (appearanceApplied_) return;
  // Set before the setters run, so one that leads back here does not start them again.
  appearanceApplied_ = true;
  UIAppearance::applyTo(*this);
}
