// The plug-in's action table: the rows handed to the container and the registration of the class.
// Its own actions are in VantrelPluginActions.cpp.
#include "app/web/VantrelPlugin.h"

#include <nlohmann/json.hpp>

#include "app/web/BridgeCommandDelegate.h"
#include "app/web/BridgeResult.h"
#include "app/web/VantrelPluginDelegate.h"
#include "platform/foundation/NSNotificationCenter.h"

namespace {
// The comma expression runs the registration while the program's static objects are initialized;
// the constant exists only to carry that call.
const bool pluginRegistered = (VantrelPlugin::registerPluginClass(), true);
}  // namespace

// The names on the left are what the constructor binds, so their spelling must stay as it is,
// including "SetNavigateionTitle" with its capital S. The table is built on the first call and
// lives on, so the returned reference stays valid.
const std::vector<VantrelPlugin::Forward>& VantrelPlugin::forwardedActions() {
  using D = VantrelPluginDelegate;
  static const std::vector<Forward> table = {
      {"goBack", &D::back_callback},
      {"close", &D::close_callback},
      {"hideNavigateionBar", &D::hideNavigateionBar_callback},
      {"SetNavigateionTitle", &D::setNavigateionTitle_callback},
      {"chooseImage", &D::chooseImage_callback},
      {"previewImage", &D::previewImage_callback},
      {"uploadImage", &D::uploadImage_callback},
      {"uploadImageV2", &D::uploadImageV2_callback},
      {"getImageByLocalid", &D::getImageByLocalid_callback},
      {"reloadAppUrl", &D::reloadAppUrl_callback},
      {"enableLandscape", &D::enableLandscape_callback},
      {"onBusinessStatusChanged", &D::onBusinessStatusChanged_callback},
      {"onBusinessProcessRemoved", &D::onBusinessProcessRemoved_callback},
      {"onBadgeChanged", &D::onBadgeChanged_callback},
      {"share", &D::share_callback},
      {"getDeviceInfo", &D::getDeviceInfo_callback},
      {"getNetType", &D::getNetType_callback},
      {"getDeviceLocation", &D::getDeviceLocation_callback},
      {"setHeadViewRight", &D::setHeadViewRight_callback},
      {"openWindow", &D::openWindow_callback},
      {"checkInstalledApps", &D::checkInstalledApps_callback},
      {"launchApp", &D::launchApp_callback},
      {"setProgressBarColor", &D::setProgressBarColor_callback},
      {"modal", &D::modal_callback},
      {"screenShot", &D::screenShot_callback},
      {"watchShake", &D::watchShake_callback},
      {"clearShake", &D::clearShake_callback},
      {"graffiti", &D::graffiti_callback},
      {"buryingPoint", &D::buryingPoint_callback},
      {"chooseContact", &D::chooseContact_callback},
      {"startRecord", &D::startRecord_callback},
      {"stopRecord", &D::stopRecord_callback},
      {"playVoice", &D::playVoice_callback},
      {"pauseVoice", &D::pauseVoice_callback},
      {"stopVoice", &D::stopVoice_callback},
      {"onVoicePlayEnd", &D::onVoicePlayEnd_callback},
      {"translateVoice", &D::translateVoice_callback},
      {"uploadVoice", &D::uploadVoice_callback},
  };
  return table;
}

// A name added here binds nothing by itself: the constructor needs its own bindAction line for it.
const std::vector<std::string>& VantrelPlugin::ownActions() {
  static const std::vector<std::string> names = {
      "scan",  "bugly",   "isImEnable", "createConversation", "createDiscussionGroup", "openDiscussionGroup",
      "openContactDetail", "alert", "confirm", "prompt", "toast", "actionSheet"};
  return names;
}

VantrelPlugin::VantrelPlugin(const std::shared_ptr<UIWebView>& webView) : BridgePlugin(webView) {
  for (const Forward& row : forwardedActions()) {
    // Captures a plain `this`, because shared_from_this cannot be used until construction has
    // finished; the bound actions must therefore not outlive the plug-in. The handler is copied
    // out of the row.
    bindAction(row.action, [this, handler = row.handler](const BridgeCommand& command) { forward(command, handler); });
  }
  bindAction("scan", &VantrelPlugin::scan);
  bindAction("bugly", &VantrelPlugin::bugly);
  bindAction("isImEnable", &VantrelPlugin::isImEnable);
  bindAction("createConversation", &VantrelPlugin::createConversation);
  bindAction("createDiscussionGroup", &VantrelPlugin::createDiscussionGroup);
  bindAction("openDiscussionGroup", &VantrelPlugin::openDiscussionGroup);
  bindAction("openContactDetail", &VantrelPlugin::openContactDetail);
  bindAction("alert", &VantrelPlugin::alert);
  bindAction("confirm", &VantrelPlugin::confirm);
  bindAction("prompt", &VantrelPlugin::prompt);
  bindAction("toast", &VantrelPlugin::toast);
  bindAction("actionSheet", &VantrelPlugin::actionSheet);
}

// Covers a plug-in destroyed without dispose; after dispose the removal simply runs again.
VantrelPlugin::~VantrelPlugin() { NSNotificationCenter::defaultCenter().removeObserver(this); }

void VantrelPlugin::registerPluginClass() {
  // The factory uses make_shared because pluginInitialize and the dialogs later call
  // shared_from_this, which needs an owning shared_ptr.
  BridgePlugin::registerClass(kClassName, [](const std::shared_ptr<UIWebView>& webView) {
    return std::make_shared<VantrelPlugin>(webView);
  });
}

// Observing starts here and not in the constructor, where no weak pointer to the plug-in could be
// taken yet.
void VantrelPlugin::pluginInitialize() {
  std::weak_ptr<VantrelPlugin> weak = std::static_pointer_cast<VantrelPlugin>(shared_from_this());
  // `this` serves as the key for removeObserver, while the block holds only a weak pointer, so the
  // registration does not keep the plug-in alive and a late notification is dropped.
  NSNotificationCenter::defaultCenter().addObserver(this, kScanEndWeb, [weak](const NSNotification& notification) {
    auto self = weak.lock();
    if (!self) return;
    // The pointer form of any_cast gives null instead of throwing when the object holds no Value.
    // scanEnded then gets a null Value: a waiting scan still ends and is answered, but no text is
    // dispatched.
    const Value* result = std::any_cast<Value>(&notification.object());
    self->scanEnded(result ? *result : Value());
  });
}

void VantrelPlugin::dispose() {
  NSNotificationCenter::defaultCenter().removeObserver(this);
  BridgePlugin::dispose();
}

// The call through the member pointer is virtual: a row naming &D::modal_callback reaches the
// container's override, or the default "not available" answer if there is none.
void VantrelPlugin::forward(const BridgeCommand& command,
                            void (VantrelPluginDelegate::*handler)(const BridgeCommand&)) {
  // Without its container the action does nothing: there is no page to answer.
  if (auto delegate = delegate_plugin()) ((*delegate).*handler)(command);
}

// Takes an optional so that a stored command that was never set is skipped; a plain command
// converts implicitly. With no command delegate left, the result is dropped.
void VantrelPlugin::answer(const std::optional<BridgeCommand>& command, const BridgeResult& result) {
  if (!command) return;
  if (auto answers = commandDelegate()) answers->sendPluginResult(result, command->callbackId());
}

// Returns void so that an action can refuse and leave in one statement, as alert does when
// "message" is empty.
void VantrelPlugin::answerParamError(const BridgeCommand& command) {
  answer(command, BridgeResult::resultWithStatus(BridgeCommandStatus::Error, {{"code", -1}, {"message", "参数错误"}}));
}
