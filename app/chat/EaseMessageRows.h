#pragma once

#include <any>
#include <string>

#include "app/chatkit/IMessageModel.h"

// What a row of the chat's list holds: a time row's text or a message's model.
namespace ease_message_rows {

inline const std::string* timeText(const std::any& row) { return std::any_cast<std::string>(&row); }
inline const IMessageModelPtr* modelOf(const std::any& row) { return std::any_cast<IMessageModelPtr>(&row); }

}  // namespace ease_message_rows
