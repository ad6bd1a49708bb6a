// IM message payloads from the wire: the plain body on the first line, the payload after it.
#include "fuzz/FuzzInput.h"
#include "platform/services/im/IMPayloadCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [bodyText, payload] = fuzz::split(fuzz::text(data, size));
  auto decoded = IMPayloadCodec::decode(payload, bodyText);
  if (!decoded) return 0;
  if (decoded->ext && !decoded->ext->is_object()) __builtin_trap();
  if (!decoded->body.remotePath.empty() && decoded->body.remotePath.rfind("http", 0) != 0) __builtin_trap();
  // What was read goes out and reads again as the same kind.
  auto encoded = IMPayloadCodec::encode(decoded->body, decoded->ext, decoded->chatType.value_or(0));
  auto again = IMPayloadCodec::decode(encoded.payload, encoded.bodyText);
  if (!again || again->body.type != decoded->body.type) __builtin_trap();
  (void)decoded->body.storedValue();
  (void)IMMessageBody::fromStoredValue(decoded->body.storedValue());
  return 0;
}
