#pragma once

#include <optional>
#include <string>

// An error of the IM client kit: an integer code and a description. Calls that can fail give an
// std::optional<IMError>, empty on success.
struct IMError {
  enum Code : int {
    General = 1,
    InvalidParameter = 2,
    NotLoggedIn = 100,
    ServerNotReachable = 101,
    AuthenticationFailed = 102,
    Timeout = 103,
    NotInitialized = 104,
    // Another device of the account holds its session.
    LoggedInElsewhere = 105,
    MessageSendFailed = 200,
    AttachmentUploadFailed = 201,
    AttachmentDownloadFailed = 202,
    ConversationNotFound = 300,
    MessageNotFound = 301,
    GroupNotFound = 400,
    GroupPermissionDenied = 401,
  };

  int code = General;
  std::string errorDescription;

  static IMError make(int code, std::string description) { return IMError{code, std::move(description)}; }
};

using IMResult = std::optional<IMError>;
