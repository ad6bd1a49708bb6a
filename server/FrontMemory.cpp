#include <malloc.h>

#include <algorithm>

#include "server/FrontConnection.h"

namespace cfserver {

void Front::account(Connection& connection) {
  // An answer the client has not taken fills the kernel's send buffer, memory of the machine's all the
  // same; once it is taken the buffer is given back.
  const std::size_t kernel = connection.kernelHeld ? static_cast<std::size_t>(std::max(0, connection.sendBuffer)) : 0;
  const std::size_t held = connection.reader.held() + connection.out.capacity() + kernel;
  if (held == connection.counted) return;
  const auto change = static_cast<std::int64_t>(held) - static_cast<std::int64_t>(connection.counted);
  held_.fetch_add(change, std::memory_order_relaxed);
  connection.share->held.fetch_add(change, std::memory_order_relaxed);
  connection.counted = held;
}

void Front::endRequest(Connection& connection) {
  if (connection.download) {
    connection.share->downloads.fetch_sub(1);
    connection.download = false;
  }
  if (connection.large) {
    connection.large = false;
    // The last large body gone: what parsing it left in the allocator's arenas goes back to the
    // system, so that a wave of them does not leave the server holding its peak.
    if (largeBodies_.fetch_sub(1) == 1) ::malloc_trim(0);
  }
}

RequestReader::State Front::admit(Connection& connection, RequestReader::State state) {
  RequestReader& reader = connection.reader;
  if (state == RequestReader::State::Refused || !reader.started()) return state;
  if (reader.headRead() && !connection.admitted) {
    connection.admitted = true;
    connection.large = reader.bodyAtMost() > settings_.smallBody;
    if (connection.large) largeBodies_.fetch_add(1);
    // Before a byte of its body is awaited, so a request that will be refused holds nothing for it.
    if (state == RequestReader::State::Incomplete && reader.inBody() && settings_.admit) {
      const Admission admission = settings_.admit(reader);
      if (admission.status != 0) return reader.refuse(admission.status, admission.reason);
      connection.signedIn = admission.signedIn;
    }
  }
  // Counted with what this request holds: its address's other requests and answers unread included.
  const std::int64_t share = connection.share->held.load(std::memory_order_relaxed);
  if (share > static_cast<std::int64_t>(settings_.heldPerAddress)) {
    return reader.refuse(503, "too many bytes held for the address");
  }
  const auto bound = static_cast<std::int64_t>(settings_.held);
  const std::int64_t held = held_.load(std::memory_order_relaxed);
  if (connection.signedIn || !connection.large) {
    // Signed-in users' requests, and small ones (a sign-in, a read), keep room past what strangers'
    // large bodies may fill: up to half the bound more.
    if (held > bound + bound / 2) return reader.refuse(503, "too many bytes held for requests");
  } else if (held > bound) {
    // Past the bound of all, an address holding no more than an even share of it is still let
    // through, up to a quarter more: a few addresses filling the bound do not shut out one with a
    // request or two.
    const std::int64_t even = bound / std::max<std::int64_t>(1, addresses_.load(std::memory_order_relaxed));
    if (held > bound + bound / 4 || share > even) return reader.refuse(503, "too many bytes held for requests");
  }
  return state;
}


}  // namespace cfserver
