#pragma once

#include <string>

#include "platform/foundation/Value.h"

// One body of an IM message. A plain value: its kind says which fields mean something.
struct IMMessageBody {
  enum Type : int { Text = 1, Image = 2, Video = 3, Location = 4, Voice = 5, File = 6, Command = 7 };
  enum DownloadStatus : int { Downloading = 0, Succeed = 1, Failed = 2, Pending = 3 };

  int type = Text;

  // Text.
  std::string text;

  // Image, video, voice and file: the attachment.
  std::string localPath;
  std::string remotePath;
  std::string displayName;
  long long fileLength = 0;
  int downloadStatus = Pending;
  // Image and video: the thumbnail, and the picture's own size in points (image).
  std::string thumbnailLocalPath;
  std::string thumbnailRemotePath;
  double thumbnailWidth = 0;
  double thumbnailHeight = 0;
  int thumbnailDownloadStatus = Pending;
  double width = 0;
  double height = 0;
  // Image: how much the sender compressed the picture (1.0: sent as given).
  double compressionRatio = 1.0;
  // Voice and video: duration in whole seconds.
  int duration = 0;

  // Location.
  double latitude = 0;
  double longitude = 0;
  std::string address;

  // Command.
  std::string action;
  Value params;

  static IMMessageBody textBody(std::string text);
  static IMMessageBody imageBody(std::string localPath, std::string displayName, double compressionRatio = 1.0);
  static IMMessageBody voiceBody(std::string localPath, std::string displayName, int duration);
  static IMMessageBody videoBody(std::string localPath, std::string displayName);
  static IMMessageBody fileBody(std::string localPath, std::string displayName);
  static IMMessageBody locationBody(double latitude, double longitude, std::string address);
  static IMMessageBody commandBody(std::string action, Value params = nullptr);

  bool hasAttachment() const { return type == Image || type == Video || type == Voice || type == File; }
  bool hasThumbnail() const { return type == Image || type == Video; }

  // The body as kept in the local store (local paths and download states included).
  Value storedValue() const;
  static IMMessageBody fromStoredValue(const Value& value);
};
