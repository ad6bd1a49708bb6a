#pragma once

#include <memory>

// Every chat view reads one message through this name. The model has a single implementation, so
// the name stands for it instead of a table of virtual accessors.
class EaseMessageModel;
using IMessageModel = EaseMessageModel;
using IMessageModelPtr = std::shared_ptr<IMessageModel>;
