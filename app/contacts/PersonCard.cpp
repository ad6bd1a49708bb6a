#include "app/contacts/PersonCard.h"

#include "app/contacts/ContactDetailViewController.h"
#include "platform/uikit/UINavigationController.h"

namespace PersonCard {

bool open(UIViewController& from, const Value& dic, const std::shared_ptr<ContactObject>& local) {
  auto navigation = from.navigationController();
  if (local || !navigation) return false;
  std::shared_ptr<ContactDetailViewController> card = ContactDetailViewController::fromStoryboard();
  if (!card) card = ContactDetailViewController::create();
  card->setDic(dic);
  card->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(card, true);
  return true;
}

}  // namespace PersonCard
