#include "app/contacts/VTContactManager.h"

#include <nlohmann/json.hpp>

VTContactManager& VTContactManager::sharedInstance() {
  static VTContactManager* instance = new VTContactManager();  // lives for the process
  return *instance;
}

VTContactManager::VTContactManager() : arrContacts_(std::make_unique<Value>(Value::array())) {}

void VTContactManager::setArrContacts(const Value& contacts) {
  *arrContacts_ = contacts.is_array() ? contacts : Value::array();
}
