#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The one dynamic value of the system: dictionaries, arrays, texts, numbers, booleans and null.
using Value = nlohmann::json;
// Bytes.
using Data = std::vector<std::uint8_t>;
