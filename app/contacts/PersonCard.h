#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/Value.h"

class ContactObject;
class UIViewController;

// Opening the person card from the friends, recent and phone-book lists: the card screen registers
// how it is made for a directory record or a phone-book person; the lists push what it makes.
namespace PersonCard {

using Maker = std::function<std::shared_ptr<UIViewController>(const Value& dic, const std::shared_ptr<ContactObject>& local)>;
void setMaker(Maker maker);
// Pushes the card on the screen's stack with the bottom bar hidden; false when there is no card to
// show (no maker, or it made none).
bool open(UIViewController& from, const Value& dic, const std::shared_ptr<ContactObject>& local);

}  // namespace PersonCard
