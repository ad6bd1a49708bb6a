#include "app/contacts/VTContactManager.h"

VTContactManager& VTContactManager::sharedInstance() {
  static VTContactManager* instance = new VTContactManager();  // lives for the process
  return *instance;
}
