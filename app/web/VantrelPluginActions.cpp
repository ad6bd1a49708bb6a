// The actions the plug-in carries out itself.
#include <nlohmann/json.hpp>

#include "app/web/VantrelPlugin.h"

void VantrelPlugin::alert(const BridgeCommand& command) { answerNotAvailable(command); }
void VantrelPlugin::confirm(const BridgeCommand& command) { answerNotAvailable(command); }
void VantrelPlugin::prompt(const BridgeCommand& command) { answerNotAvailable(command); }
void VantrelPlugin::actionSheet(const BridgeCommand& command) { answerNotAvailable(command); }
void VantrelPlugin::toast(const BridgeCommand& command) { answerNotAvailable(command); }
void VantrelPlugin::scan(const BridgeCommand& command) { answerNotAvailable(command); }
void VantrelPlugin::bugly(const BridgeCommand& command) { answerNotAvailable(command); }
void VantrelPlugin::isImEnable(const BridgeCommand& command) { answerNotAvailable(command); }
void VantrelPlugin::createConversation(const BridgeCommand& command) { answerNotAvailable(command); }
void VantrelPlugin::createDiscussionGroup(const BridgeCommand& command) { answerNotAvailable(command); }
void VantrelPlugin::openDiscussionGroup(const BridgeCommand& command) { answerNotAvailable(command); }
void VantrelPlugin::openContactDetail(const BridgeCommand& command) { answerNotAvailable(command); }
void VantrelPlugin::scanEnded(const Value&) {}
void VantrelPlugin::dispatchScanned(const std::string&) {}
void VantrelPlugin::alertViewClickedButtonAtIndex(UIAlertView&, long) {}
void VantrelPlugin::actionSheetClickedButtonAtIndex(UIActionSheet&, long) {}
