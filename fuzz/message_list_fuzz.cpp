// The message centre's thread list as the server and the IM client answer it: merged with the
// pins, counted for the badge, cleared; and the numbers of its rows and cards read as the screens
// read them.
#include <limits>

#include "app/core/ValueFields.h"
#include "app/messages/MessageThreadList.h"
#include "fuzz/FuzzInput.h"
#include "platform/foundation/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [first, rest] = fuzz::split(fuzz::text(data, size));
  const auto server = Values::parseJSON(first).value_or(Value());
  const auto answer = Values::parseJSON(rest).value_or(Value());
  // The second part is the IM rows, or the pins under "pins".
  const Value pins = ValueFields::member(answer, "pins");
  const Value im = answer.is_array() ? answer : ValueFields::member(answer, "im");
  Value merged = MessageThreadList::merge(im, server, size % 2 == 0, pins);
  if (!merged.is_array()) __builtin_trap();
  const long total = MessageThreadList::unreadTotal(merged);
  (void)MessageThreadList::badgeText(total);
  for (const Value& row : merged) {
    (void)MessageThreadList::text(row, "last_msg_time");
    (void)MessageThreadList::isIm(row);
    // A card's numbers as its taps read them.
    (void)ValueFields::wholeNumber<int>(row, "share_type", 1);
    (void)ValueFields::wholeNumber<long>(row, "conversationType", 0);
    (void)ValueFields::pageNumber<int>(ValueFields::member(row, "app_type"), 0);
  }
  const std::string code = MessageThreadList::text(merged.empty() ? Value() : merged[0], "app_code");
  (void)MessageThreadList::clearCount(merged, code, size % 3 == 0);
  // The first part as a refresh's answer, read as the merge queue reads it; rows kept from the list
  // before stand for equal ones.
  const MessageThreadList::ServerAnswer read = MessageThreadList::readServerAnswer(first);
  const MessageThreadList::Rows kept = MessageThreadList::keepUnchanged(read.rows, MessageThreadList::rowsOf(merged));
  if (MessageThreadList::valueOf(kept) != MessageThreadList::valueOf(read.rows)) __builtin_trap();
  return 0;
}
