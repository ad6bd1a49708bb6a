#include "app/contacts/PersonCard.h"

#include "platform/uikit/UINavigationController.h"

namespace PersonCard {

namespace {
Maker& maker() {
  static Maker made;
  return made;
}
}  // namespace

void setMaker(Maker made) { maker() = std::move(made); }

bool open(UIViewController& from, const Value& dic, const std::shared_ptr<ContactObject>& local) {
  auto navigation = from.navigationController();
  if (!maker() || !navigation) return false;
  auto card = maker()(dic, local);
  if (!card) return false;
  card->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(card, true);
  return true;
}

}  // namespace PersonCard
