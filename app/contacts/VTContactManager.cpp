#include "app/contacts/VTContactManager.h"

#include <nlohmann/json.hpp>

#include "app/core/Utility.h"
#include "app/im/ImManager.h"

VTContactManager& VTContactManager::sharedInstance() {
  static VTContactManager* instance = new VTContactManager();  // lives for the process
  return *instance;
}

VTContactManager::VTContactManager() : arrContacts_(std::make_unique<Value>(Value::array())) {}

void VTContactManager::setArrContacts(const Value& contacts) {
  *arrContacts_ = contacts.is_array() ? contacts : Value::array();
}

void VTContactManager::setPeople(const Value& people) {
  people_ = people.is_array() ? std::make_unique<Value>(people) : nullptr;
}

Value VTContactManager::people() const {
  if (people_) return *people_;
  Value people = Value::array();
  const auto users = ImManager::sharedInstance().arrImUsers();
  if (!users || !users->is_array()) return people;
  for (const Value& user : *users) {
    if (!user.is_object()) continue;
    const auto text = [&user](const char* key) { return Utility::noneNullString(user.value(key, Value())); };
    if (text("name").empty()) continue;
    people.push_back({{"name", text("name")},
                      {"avatar", text("avatar")},
                      {"id", text("userId")},
                      {"bmr_user_id", text("bmrUserId")},
                      {"im", {{"im_user_id", text("imUserId")}}}});
  }
  return people;
}
