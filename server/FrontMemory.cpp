#include <algorithm>

#include "server/FrontConnection.h"

namespace cfserver {

void Front::account(Connection& connection) {
  const std::size_t held = connection.reader.held() + connection.out.capacity();
  if (held == connection.counted) return;
  const auto change = static_cast<std::int64_t>(held) - static_cast<std::int64_t>(connection.counted);
  held_.fetch_add(change, std::memory_order_relaxed);
  connection.share->held.fetch_add(change, std::memory_order_relaxed);
  connection.counted = held;
}

RequestReader::State Front::admit(Connection& connection, RequestReader::State state) {
  RequestReader& reader = connection.reader;
  if (state == RequestReader::State::Refused || !reader.started()) return state;
  // Before a byte of its body is awaited, so a request that will be refused holds nothing for it.
  if (state == RequestReader::State::Incomplete && reader.inBody() && !connection.admitted) {
    connection.admitted = true;
    if (settings_.admit) {
      const Admission admission = settings_.admit(reader);
      if (admission.status != 0) return reader.refuse(admission.status, admission.reason);
    }
  }
  // Counted with what this request holds: its address's other requests and answers unread included.
  if (connection.share->held.load(std::memory_order_relaxed) > static_cast<std::int64_t>(settings_.heldPerAddress)) {
    return reader.refuse(503, "too many bytes held for the address");
  }
  // Past the bound of all, an address holding no more than an even share of it is still let through,
  // up to a quarter more: a few addresses filling the bound do not shut out one with a request or two.
  const auto bound = static_cast<std::int64_t>(settings_.held);
  if (const std::int64_t held = held_.load(std::memory_order_relaxed); held > bound) {
    const std::int64_t even = bound / std::max<std::int64_t>(1, addresses_.load(std::memory_order_relaxed));
    if (held > bound + bound / 4 || connection.share->held.load(std::memory_order_relaxed) > even) {
      return reader.refuse(503, "too many bytes held for requests");
    }
  }
  return state;
}


}  // namespace cfserver
