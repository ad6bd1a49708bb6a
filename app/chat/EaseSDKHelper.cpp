/*
 * Turns text, places, pictures, sound, video and commands into message objects. Each builder
 * prepares a body of its kind and passes it to build, which fills in sender, receiver,
 * conversation and chat type in one place. Pictures take a longer path: an image becomes JPEG
 * bytes, the bytes become a file in the outgoing folder, and the body refers to that file. Nothing
 * here reports an error directly; a picture that could not be stored shows up as an empty path in
 * its message.
 */
#include "app/chat/EaseSDKHelper.h"

#include "app/chatkit/EaseConvertToCommonEmoticonsHelper.h"
#include "app/im/ImManager.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/UIImage.h"

EaseSDKHelper& EaseSDKHelper::shareHelper() {
  // Allocated once and not deleted, so the reference stays valid even while other static objects
  // are being destroyed at exit.
  static EaseSDKHelper* helper = new EaseSDKHelper();
  return *helper;
}

std::string EaseSDKHelper::outgoingFolder() { return Sandbox::caches() + "/IMOutgoing"; }

IMMessagePtr EaseSDKHelper::build(IMMessageBody body, const std::string& to, int messageType,
                                  const std::optional<Value>& messageExt) {
  // The sender is read at build time, so a message carries the user who is current at that moment.
  const std::string from = ImManager::sharedInstance().client().currentUsername();
  // `to` is passed twice because the conversation goes by the receiver's name.
  IMMessagePtr message = IMMessage::create(to, from, to, std::move(body), messageExt);
  message->setChatType(messageType);
  return message;
}

IMMessagePtr EaseSDKHelper::sendTextMessage(const std::string& text, const std::string& to, int messageType,
                                            const std::optional<Value>& messageExt) {
  // The text is converted before it enters the body, so the message holds the converted form and
  // not the typed one.
  return build(IMMessageBody::textBody(EaseConvertToCommonEmoticonsHelper::convertToCommonEmoticons(text)), to,
               messageType, messageExt);
}

IMMessagePtr EaseSDKHelper::sendLocationMessageWithLatitude(double latitude, double longitude,
                                                            const std::string& address, const std::string& to,
                                                            int messageType, const std::optional<Value>& messageExt) {
  return build(IMMessageBody::locationBody(latitude, longitude, address), to, messageType, messageExt);
}

namespace {

// A picture is named after its own format: the upload's content type follows the name, so a JPEG
// named "image.png" would reach the other clients declared as a PNG.
std::string pictureName(const Data& bytes) {
  // The size is tested before the bytes are indexed, so short or empty data falls through to
  // "image.png". Bytes FF D8 FF E0 give "image.jpg".
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return "image.jpg";
  // Four bytes are enough for both GIF headers, "GIF87a" and "GIF89a".
  if (bytes.size() >= 4 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F' && bytes[3] == '8') return "image.gif";
  return "image.png";
}

}  // namespace

IMMessagePtr EaseSDKHelper::sendImageMessageWithImageData(const Data& imageData, const std::string& to,
                                                          int messageType, const std::optional<Value>& messageExt) {
  // The kit uploads from a file, so the bytes are kept under a name of our own; a write that fails
  // leaves the path empty and the send then fails as a missing attachment.
  const std::string folder = outgoingFolder();
  NSFileManager& files = NSFileManager::defaultManager();
  // The folder has to exist before the write, which does not create missing parents.
  files.createDirectoryAtPath(folder, true);
  // A fresh message id in the name keeps two pictures from overwriting each other. The neutral
  // ".img" ending does no harm because the format is told by the separate display name.
  std::string path = folder + "/" + IMMessage::newMessageId() + ".img";
  if (imageData.empty() || !files.createFileAtPath(path, imageData)) path.clear();
  return build(IMMessageBody::imageBody(path, pictureName(imageData), 1.0), to, messageType, messageExt);
}

IMMessagePtr EaseSDKHelper::sendImageMessageWithImage(const std::shared_ptr<UIImage>& image, const std::string& to,
                                                      int messageType, const std::optional<Value>& messageExt) {
  // A null image becomes empty data, which the data builder turns into a message with an empty
  // path.
  const Data jpeg = image ? UIImageJPEGRepresentation(image, 1.0) : Data();
  return sendImageMessageWithImageData(jpeg, to, messageType, messageExt);
}

IMMessagePtr EaseSDKHelper::sendVoiceMessageWithLocalPath(const std::string& localPath, int duration,
                                                          const std::string& to, int messageType,
                                                          const std::optional<Value>& messageExt) {
  return build(IMMessageBody::voiceBody(localPath, "audio", duration), to, messageType, messageExt);
}

IMMessagePtr EaseSDKHelper::sendVideoMessageWithURL(const std::string& url, const std::string& to, int messageType,
                                                    const std::optional<Value>& messageExt) {
  constexpr std::string_view kFileScheme = "file://";
  std::string path = url.rfind(kFileScheme, 0) == 0 ? url.substr(kFileScheme.size()) : url;
  return build(IMMessageBody::videoBody(std::move(path), "video.mp4"), to, messageType, messageExt);
}

IMMessagePtr EaseSDKHelper::sendCmdMessage(const std::string& action, const std::string& to, int messageType,
                                           const std::optional<Value>& messageExt, const Value& cmdParams) {
  return build(IMMessageBody::commandBody(action, cmdParams), to, messageType, messageExt);
}
