#pragma once

#include <string>

// A member mentioned in the text being typed: the IM user id and the text shown after the "@".
struct EaseAtTarget {
  EaseAtTarget() = default;
  EaseAtTarget(std::string userIdValue, std::string nicknameValue)
      : userId(std::move(userIdValue)), nickname(std::move(nicknameValue)) {}

  std::string userId;
  std::string nickname;
};
