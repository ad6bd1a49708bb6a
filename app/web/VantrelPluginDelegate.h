#pragma once

#include "platform/foundation/ValueFwd.h"

class BridgeCommand;
class BridgeResult;

// What the web container offers the plug-in of the service "vantrelplugin": the handlers of the
// actions the plug-in hands over (in the order of the action table) and the answers it relays.
//
// Each handler takes the page's command unchanged, reads its arguments and answers through the
// container, at once or later. A handler the container does not override answers the page "not
// available" (status 9, kNotAvailableCode), so a page never waits on an action this build lacks;
// the container overrides what it carries out and gives the answer route.
class VantrelPluginDelegate {
 public:
  // The code and text of the "not available" answer.
  static constexpr int kNotAvailableCode = -4;
  static constexpr const char* kNotAvailableMessage = "功能暂不可用";

  virtual ~VantrelPluginDelegate() = default;

  // Sends `result` to the page's callback of `command` (the container's command delegate).
  virtual void sendPluginResult(const BridgeCommand& command, const BridgeResult& result) = 0;

  virtual void back_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void close_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void hideNavigateionBar_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void setNavigateionTitle_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void reloadAppUrl_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void enableLandscape_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void chooseImage_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void previewImage_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void uploadImage_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void uploadImageV2_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void getImageByLocalid_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void onBusinessStatusChanged_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void onBusinessProcessRemoved_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void onBadgeChanged_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void share_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void getDeviceInfo_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void getNetType_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void getDeviceLocation_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void setHeadViewRight_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void openWindow_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void checkInstalledApps_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void launchApp_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void setProgressBarColor_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void modal_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  // The plug-in's own scan, IM and person-card answers: `dic` with `status`, the callback closed.
  virtual void scan_callback(const BridgeCommand& command, const Value& dic, int status) {
    relay(command, dic, status);
  }
  virtual void im_callback(const BridgeCommand& command, const Value& dic, int status) { relay(command, dic, status); }
  virtual void contact_callback(const BridgeCommand& command, const Value& dic, int status) {
    relay(command, dic, status);
  }
  virtual void screenShot_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void watchShake_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void clearShake_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void graffiti_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void buryingPoint_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void chooseContact_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void startRecord_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void stopRecord_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void playVoice_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void pauseVoice_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void stopVoice_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void onVoicePlayEnd_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void translateVoice_callback(const BridgeCommand& command) { answerNotAvailable(command); }
  virtual void uploadVoice_callback(const BridgeCommand& command) { answerNotAvailable(command); }

  // {"code": kNotAvailableCode, "message": kNotAvailableMessage}
  static Value notAvailableMessage();
  // Answers `command` "not available" (status 9, the callback closed).
  void answerNotAvailable(const BridgeCommand& command);

 private:
  void relay(const BridgeCommand& command, const Value& dic, int status);
};
