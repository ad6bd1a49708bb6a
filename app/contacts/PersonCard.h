#pragma once

#include <memory>

#include "platform/foundation/Value.h"

class ContactObject;
class UIViewController;

// Opening the person card from the friends, recent and phone-book lists.
namespace PersonCard {

// Pushes the card of a directory record, or of a phone-book person when `local` is given, on the
// screen's stack, the bottom bar hidden; false without a stack.
bool open(UIViewController& from, const Value& dic, const std::shared_ptr<ContactObject>& local);

}  // namespace PersonCard
