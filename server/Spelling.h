#pragma once

#include <string>

namespace cfserver {

// How a name is spelled in Latin letters for the directory search: each Chinese character's first
// reading in lower case without tones ("ü" as "v"), and the first letters of those readings; other
// characters lower-cased as they are.
struct Spelling {
  std::string full;
  std::string initials;
};
Spelling spellingOf(const std::string& name);

}  // namespace cfserver
