// The department paths of an organisation list, apart from the screens (the fuzz harness of the
// client's answers reads them too).
#include <nlohmann/json.hpp>

#include <cstddef>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/contacts/VTContactManager.h"
#include "app/core/ValueFields.h"

namespace {

using ValueFields::member;
using ValueFields::text;

constexpr std::size_t kNoIndex = std::numeric_limits<std::size_t>::max();

// The records of one parent id, in list order, each kept once: taking a record takes every record
// equal to it, and equal records share their parent.
struct Children {
  std::vector<std::size_t> records;  // indices into the flat list
  bool taken = false;
};

// A node of the tree being built: a record and the node it hangs from.
struct Node {
  std::size_t record;  // kNoIndex for the root
  std::size_t parent;
};

// One path of the result, as the node it ends at, in a list kept in the result's order; the
// paths that may still grow are linked a second time among themselves.
struct Slot {
  std::size_t end;
  std::size_t next = kNoIndex, previous = kNoIndex;              // all paths
  std::size_t nextActive = kNoIndex, previousActive = kNoIndex;  // the paths that may still grow
  bool active = true;
};

// What a copy of a value costs, roughly in nodes: its members and the length of its texts.
std::size_t weightOf(const Value& value) {
  std::size_t weight = 1;
  if (value.is_string()) return weight + value.get_ref<const std::string&>().size() / 16;
  if (value.is_binary()) return weight + value.get_binary().size() / 16;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) weight += key.size() / 16 + weightOf(member);
  } else if (value.is_array()) {
    for (const Value& element : value) weight += weightOf(element);
  }
  return weight;
}

}  // namespace

Value VTContactManager::getDepartment(const Value& id, Value& working) {
  if (!id.is_string() || !working.is_array()) return Value();
  const std::string wanted = id.get<std::string>();
  for (const Value& record : working) {
    if (!record.is_object() || text(record, "pid") != wanted) continue;
    const Value found = record;
    Value kept = Value::array();
    for (Value& other : working) {
      if (other != found) kept.push_back(std::move(other));
    }
    working = std::move(kept);
    return found;
  }
  return Value();
}

// The passes of the paths' rule, run on a list of the paths that can still grow: a visit either
// takes a parent's children or retires a path for good, so the work is linear in the list, where
// scanning the working list at every look-up made a long list quadratic. The result is the same:
// all children of an id go to the first path, in the passes' order, that ends at that id; a pass
// that made copies of a path ends there.
Value VTContactManager::getTenantOrgInfo(const Value& tenant, bool onlyUseDepartment) {
  const Value* flatFound = ValueFields::findMember(tenant, "org");
  static const Value kEmpty = Value::array();
  const Value& flat = flatFound && flatFound->is_array() ? *flatFound : kEmpty;

  std::size_t rootIndex = kNoIndex;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    if (flat[i].is_object() && text(flat[i], "pid").empty()) {
      rootIndex = i;
      break;
    }
  }
  if (rootIndex == kNoIndex) return Value();
  const Value& root = flat[rootIndex];

  std::unordered_map<std::string, Children> children;
  {
    // Equal records share a parent id; they are found by hash within it.
    std::unordered_map<std::string, std::unordered_multimap<std::size_t, std::size_t>> seen;
    for (std::size_t i = 0; i < flat.size(); ++i) {
      if (i == rootIndex || !flat[i].is_object()) continue;
      const std::string parent = text(flat[i], "pid");
      auto& hashes = seen[parent];
      const std::size_t hash = std::hash<Value>{}(flat[i]);
      bool repeated = false;
      for (auto [it, last] = hashes.equal_range(hash); it != last && !repeated; ++it) repeated = flat[it->second] == flat[i];
      if (repeated) continue;
      hashes.emplace(hash, i);
      children[parent].records.push_back(i);
    }
  }

  std::vector<Node> nodes{{kNoIndex, kNoIndex}};
  std::vector<Slot> slots;
  std::size_t firstActive = kNoIndex;
  auto idOf = [&](std::size_t node) { return nodes[node].record == kNoIndex ? text(root, "id") : text(flat[nodes[node].record], "id"); };
  auto unlinkActive = [&](std::size_t s) {
    Slot& slot = slots[s];
    slot.active = false;
    if (slot.previousActive != kNoIndex) slots[slot.previousActive].nextActive = slot.nextActive;
    if (slot.nextActive != kNoIndex) slots[slot.nextActive].previousActive = slot.previousActive;
    if (firstActive == s) firstActive = slot.nextActive;
  };
  // A new path ending at `end`, right after the path `after` (kNoIndex: at the end of the list).
  auto insertAfter = [&](std::size_t after, std::size_t end) {
    const std::size_t s = slots.size();
    slots.push_back(Slot{end});
    Slot& slot = slots.back();
    if (after == kNoIndex) {
      if (s > 0) {
        slot.previous = slot.previousActive = s - 1;
        slots[s - 1].next = slots[s - 1].nextActive = s;
      } else {
        firstActive = s;
      }
      return;
    }
    slot.previous = after;
    slot.next = slots[after].next;
    if (slot.next != kNoIndex) slots[slot.next].previous = s;
    slots[after].next = s;
    slot.previousActive = after;
    slot.nextActive = slots[after].nextActive;
    if (slot.nextActive != kNoIndex) slots[slot.nextActive].previousActive = s;
    slots[after].nextActive = s;
  };
  // The children of the node's id, if no path took them yet.
  auto take = [&](std::size_t node) -> const std::vector<std::size_t>* {
    const auto found = children.find(idOf(node));
    if (found == children.end() || found->second.taken) return nullptr;
    found->second.taken = true;
    return &found->second.records;
  };

  if (const auto* first = take(0)) {
    for (const std::size_t record : *first) {
      nodes.push_back({record, 0});
      insertAfter(kNoIndex, nodes.size() - 1);
    }
  }
  bool appended = true;
  while (appended && firstActive != kNoIndex) {
    appended = false;
    for (std::size_t s = firstActive; s != kNoIndex;) {
      const std::size_t end = slots[s].end;
      const auto* taken = take(end);
      if (!taken) {
        const std::size_t next = slots[s].nextActive;
        unlinkActive(s);
        s = next;
        continue;
      }
      appended = true;
      nodes.push_back({(*taken)[0], end});
      slots[s].end = nodes.size() - 1;
      std::size_t after = s;
      for (std::size_t i = 1; i < taken->size(); ++i) {
        nodes.push_back({(*taken)[i], end});
        insertAfter(after, nodes.size() - 1);
        after = slots.size() - 1;
      }
      if (taken->size() > 1) break;
      s = slots[s].nextActive;
    }
  }

  // Every path is written out whole, so a hostile list shaped as a broom (a long chain with a leaf
  // at each step, or a large root above many leaves) would cost the square of its size: past a
  // budget proportional to the list's weight, the later paths are left out.
  std::vector<std::size_t> weights(flat.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < flat.size(); ++i) total += weights[i] = weightOf(flat[i]);
  const std::size_t budget = 8 * total + 4096;
  std::size_t written = 0;
  Value paths = Value::array();
  std::vector<std::size_t> chain;
  for (std::size_t s = slots.empty() ? kNoIndex : 0; s != kNoIndex; s = slots[s].next) {
    chain.clear();
    for (std::size_t node = slots[s].end; node != kNoIndex; node = nodes[node].parent) {
      chain.push_back(node);
      written += weights[nodes[node].record == kNoIndex ? rootIndex : nodes[node].record];
    }
    if (written > budget) break;
    Value path = Value::array();
    path.get_ref<Value::array_t&>().reserve(chain.size());
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      path.push_back(nodes[*it].record == kNoIndex ? root : flat[nodes[*it].record]);
    }
    paths.push_back(std::move(path));
  }

  if (paths.empty()) paths.push_back(Value::array({root}));
  if (!onlyUseDepartment) paths.insert(paths.begin(), Value::array({root}));
  Value result = Value::object();
  if (tenant.is_object()) {
    for (const auto& [key, value] : tenant.items()) {
      if (key != "org") result[key] = value;
    }
  }
  result["org"] = std::move(paths);
  return result;
}

Value VTContactManager::getAddressData(const Value& tenants) {
  Value result = Value::array();
  if (!tenants.is_array()) return result;
  for (const Value& tenant : tenants) {
    if (!tenant.is_object()) continue;
    Value info = getTenantOrgInfo(tenant, false);
    if (!info.is_null()) result.push_back(std::move(info));
  }
  return result;
}

std::string VTContactManager::getDepartmentName(const Value& path, bool hasCompanyName) {
  if (!path.is_array() || path.empty()) return {};
  if (path.size() == 1) return text(path[0], "name");
  std::string name;
  bool first = true;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (!path[i].is_object()) continue;
    if (i == 0 && !hasCompanyName) continue;
    if (!first) name += "-";
    name += text(path[i], "name");
    first = false;
  }
  return name;
}

Value VTContactManager::getDepartmentInfo(const Value& tenants) {
  Value result = Value::array();
  if (!tenants.is_array()) return result;
  for (const Value& tenant : tenants) {
    if (!tenant.is_object()) continue;
    Value info = getTenantOrgInfo(tenant, true);
    if (info.is_null()) {
      // A person in no department (no root in the list) is still the enterprise's person: the card
      // keeps the record, with no department paths.
      info = tenant;
      info["org"] = Value::array();
      result.push_back(std::move(info));
      continue;
    }
    const Value& paths = info["org"];
    if (paths.is_array() && !paths.empty()) {
      Value names = Value::array();
      for (const Value& path : paths) names.push_back(getDepartmentName(path, true));
      info["orgString"] = std::move(names);
    }
    result.push_back(std::move(info));
  }
  return result;
}
