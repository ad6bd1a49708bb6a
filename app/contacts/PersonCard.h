#pragma once

#include <memory>

#include "platform/foundation/Value.h"

class ContactObject;
class UIViewController;

// Opening the person card from the friends, recent and phone-book lists.
namespace PersonCard {

// Pushes the card of a directory record on the screen's stack, the bottom bar hidden. A phone-book
// person has no card yet: false, nothing shown.
bool open(UIViewController& from, const Value& dic, const std::shared_ptr<ContactObject>& local);

}  // namespace PersonCard
