#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/services/im/IMMessage.h"

class UIImage;

// Builds the outgoing IM message of each kind for a conversation; it never sends. Also keeps the
// process-wide flag that says whether the chat's photo picker is on screen.
class EaseSDKHelper final {
 public:
  static EaseSDKHelper& shareHelper();

  bool isShowingimagePicker() const { return isShowingimagePicker_; }
  void setIsShowingimagePicker(bool showing) { isShowingimagePicker_ = showing; }

  // Each builder addresses the message to `to` (also its conversation), from the IM client's current
  // user, with the given chat type and the ext exactly as given (none stays none).
  static IMMessagePtr sendTextMessage(const std::string& text, const std::string& to, int messageType,
                                      const std::optional<Value>& messageExt);
  static IMMessagePtr sendLocationMessageWithLatitude(double latitude, double longitude, const std::string& address,
                                                      const std::string& to, int messageType,
                                                      const std::optional<Value>& messageExt);
  // The bytes go as they are, labelled "image.png" whatever their format.
  static IMMessagePtr sendImageMessageWithImageData(const Data& imageData, const std::string& to, int messageType,
                                                    const std::optional<Value>& messageExt);
  // The picture as JPEG at full quality, then as the data builder.
  static IMMessagePtr sendImageMessageWithImage(const std::shared_ptr<UIImage>& image, const std::string& to,
                                                int messageType, const std::optional<Value>& messageExt);
  static IMMessagePtr sendVoiceMessageWithLocalPath(const std::string& localPath, int duration, const std::string& to,
                                                    int messageType, const std::optional<Value>& messageExt);
  // `url` is a file address ("file://…") or a plain path.
  static IMMessagePtr sendVideoMessageWithURL(const std::string& url, const std::string& to, int messageType,
                                              const std::optional<Value>& messageExt);
  static IMMessagePtr sendCmdMessage(const std::string& action, const std::string& to, int messageType,
                                     const std::optional<Value>& messageExt, const Value& cmdParams);

  // Where the picture bytes of outgoing messages are kept for the sender's bubble and resends.
  static std::string outgoingFolder();

  EaseSDKHelper(const EaseSDKHelper&) = delete;
  EaseSDKHelper& operator=(const EaseSDKHelper&) = delete;

 private:
  EaseSDKHelper() = default;
  static IMMessagePtr build(IMMessageBody body, const std::string& to, int messageType,
                            const std::optional<Value>& messageExt);

  std::atomic<bool> isShowingimagePicker_{false};
};
