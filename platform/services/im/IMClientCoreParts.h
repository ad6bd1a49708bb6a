#pragma once

// What the kit's inside shares between its files: namespaces, the clocks and the confirming ping.
#include <strophe.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/services/im/IMStanza.h"

namespace im_core_parts {

inline constexpr const char* kReceiptsNs = "urn:xmpp:receipts";
inline constexpr const char* kMarkersNs = "urn:xmpp:chat-markers:0";
inline constexpr const char* kPingNs = "urn:xmpp:ping";
inline constexpr const char* kTimeNs = "urn:xmpp:time";
using IMStanza::kDiscoInfoNs;
inline constexpr const char* kDelayNs = "urn:xmpp:delay";
inline constexpr const char* kHintsNs = "urn:xmpp:hints";
inline constexpr const char* kCarbonsNs = "urn:xmpp:carbons:2";
using IMStanza::kForwardNs;
using IMStanza::kMaxIdLength;

inline std::int64_t systemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

inline Clock::time_point clockNow() { return Clock::current().now(); }

// How long a one-to-one message waits for its receiver's receipt before the server is asked
// whether it took it.
inline constexpr auto kReceiptWait = std::chrono::milliseconds(500);

// What a message whose fate is unknown is looked up from: its stamp is the client's idea of the
// server's clock when it was made, and the archive's whole seconds.
inline constexpr std::int64_t kSettleMargin = 10'000;

inline constexpr const char* kHeldElsewhere = "the account signed in on another device";

// An XEP-0199 ping to `to`. Answered in order with what was written before it, so its answer also
// says the server took that.
inline xmpp_stanza_t* pingStanza(xmpp_ctx_t* ctx, const std::string& to, const char* id = nullptr) {
  xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", id);
  xmpp_stanza_set_to(iq, to.c_str());
  xmpp_stanza_add_child_ex(iq, IMStanza::element(ctx, "ping", kPingNs), 0);
  return iq;
}

}  // namespace im_core_parts
