#pragma once

#include <cstdint>
#include <string>

// One collected phone-book person of the favourites store: the person's address-book id and the
// local time it was collected ("yyyy-MM-dd HH:mm:ss").
struct Contact {
  std::int32_t contact_id = 0;
  std::string update_time;
};
