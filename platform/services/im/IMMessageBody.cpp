/*
 * Builds message bodies and converts them to and from the Value kept in the local store. The
 * builders start from a default body and fill in the fields their kind needs, with the four
 * attachment kinds sharing one helper. Storing writes the type and then only that type's keys,
 * while reading asks for every key whatever the type, so those that were not written come back as
 * fallbacks. The two conversions share nothing but the key strings, so a key must be renamed or
 * added in both.
 */
#include "platform/services/im/IMMessageBody.h"

#include "platform/foundation/Value.h"

namespace {

// A body whose content is a file on this device, ready to be sent.
IMMessageBody attachmentBody(IMMessageBody::Type type, std::string localPath, std::string displayName) {
  IMMessageBody body;
  body.type = type;
  body.localPath = std::move(localPath);
  body.displayName = std::move(displayName);
  // The file is already here, so nothing is left to download. Only the attachment's own state is
  // set; the thumbnail's stays Pending.
  body.downloadStatus = IMMessageBody::Succeed;
  return body;
}

}  // namespace

IMMessageBody IMMessageBody::textBody(std::string text) {
  IMMessageBody body;
  body.type = Text;
  body.text = std::move(text);
  return body;
}

IMMessageBody IMMessageBody::imageBody(std::string localPath, std::string displayName, double compressionRatio) {
  IMMessageBody body = attachmentBody(Image, std::move(localPath), std::move(displayName));
  body.compressionRatio = compressionRatio;
  return body;
}

IMMessageBody IMMessageBody::voiceBody(std::string localPath, std::string displayName, int duration) {
  IMMessageBody body = attachmentBody(Voice, std::move(localPath), std::move(displayName));
  body.duration = duration;
  return body;
}

IMMessageBody IMMessageBody::videoBody(std::string localPath, std::string displayName) {
  // Takes no duration, unlike a voice body: it stays 0, as do the picture and thumbnail sizes.
  return attachmentBody(Video, std::move(localPath), std::move(displayName));
}

IMMessageBody IMMessageBody::fileBody(std::string localPath, std::string displayName) {
  return attachmentBody(File, std::move(localPath), std::move(displayName));
}

IMMessageBody IMMessageBody::locationBody(double latitude, double longitude, std::string address) {
  IMMessageBody body;
  body.type = Location;
  body.latitude = latitude;
  body.longitude = longitude;
  body.address = std::move(address);
  return body;
}

IMMessageBody IMMessageBody::commandBody(std::string action, Value params) {
  IMMessageBody body;
  body.type = Command;
  body.action = std::move(action);
  body.params = std::move(params);
  return body;
}

Value IMMessageBody::storedValue() const {
  Value v = Value::object();
  v["type"] = type;
  switch (type) {
    case Text:
      v["text"] = text;
      break;
    case Location:
      v["lat"] = latitude;
      v["lng"] = longitude;
      v["addr"] = address;
      break;
    case Command:
      v["action"] = action;
      // Null parameters leave no key, and reading then leaves params as a new body has it.
      if (!params.is_null()) v["params"] = params;
      break;
    // Image, video, voice and file share one layout, so a voice body also stores its unused sizes.
    // A type number outside the enum lands here too.
    default:
      v["local"] = localPath;
      v["remote"] = remotePath;
      v["name"] = displayName;
      v["length"] = fileLength;
      v["dl"] = downloadStatus;
      v["secs"] = duration;
      v["w"] = width;
      v["h"] = height;
      v["ratio"] = compressionRatio;
      v["thumbLocal"] = thumbnailLocalPath;
      v["thumbRemote"] = thumbnailRemotePath;
      v["thumbW"] = thumbnailWidth;
      v["thumbH"] = thumbnailHeight;
      v["thumbDl"] = thumbnailDownloadStatus;
      break;
  }
  return v;
}

namespace {

// A missing key and a value of another kind both read as empty, so one odd field does not cost the
// rest of the body.
std::string textOf(const Value& v, const char* key) {
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double numberOf(const Value& v, const char* key, double fallback = 0) {
  auto it = v.find(key);
  return it != v.end() && it->is_number() ? it->get<double>() : fallback;
}

// Callers name T because the fallback alone would pick the wrong one: Text would make it the enum,
// and a plain 0 would make it int where fileLength needs long long.
template <class T>
T wholeOf(const Value& v, const char* key, T fallback) {
  auto it = v.find(key);
  return it != v.end() ? Values::wholeNumber<T>(*it, fallback) : fallback;
}

}  // namespace

IMMessageBody IMMessageBody::fromStoredValue(const Value& v) {
  IMMessageBody body;
  // Anything but an object gives the default body: type Text with empty text.
  if (!v.is_object()) return body;
  body.type = wholeOf<int>(v, "type", Text);
  body.text = textOf(v, "text");
  body.latitude = numberOf(v, "lat");
  body.longitude = numberOf(v, "lng");
  body.address = textOf(v, "addr");
  body.action = textOf(v, "action");
  if (auto it = v.find("params"); it != v.end()) body.params = *it;
  body.localPath = textOf(v, "local");
  body.remotePath = textOf(v, "remote");
  body.displayName = textOf(v, "name");
  body.fileLength = wholeOf<long long>(v, "length", 0);
  // The fallback must be Pending, as 0 would mean Downloading.
  body.downloadStatus = wholeOf<int>(v, "dl", Pending);
  body.duration = wholeOf<int>(v, "secs", 0);
  body.width = numberOf(v, "w");
  body.height = numberOf(v, "h");
  body.compressionRatio = numberOf(v, "ratio", 1.0);
  body.thumbnailLocalPath = textOf(v, "thumbLocal");
  body.thumbnailRemotePath = textOf(v, "thumbRemote");
  body.thumbnailWidth = numberOf(v, "thumbW");
  body.thumbnailHeight = numberOf(v, "thumbH");
  body.thumbnailDownloadStatus = wholeOf<int>(v, "thumbDl", Pending);
  return body;
}
