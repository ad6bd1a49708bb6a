/*
 * Builds the detail screen from the storyboard, or in code when that yields none, fills it with
 * the record and pushes it last, already complete.
 */
#include "app/contacts/PersonCard.h"

#include "app/contacts/ContactDetailViewController.h"
#include "platform/uikit/UINavigationController.h"

namespace PersonCard {

bool open(UIViewController& from, const Value& dic, const std::shared_ptr<ContactObject>& local) {
  auto navigation = from.navigationController();
  if (!navigation) return false;
  std::shared_ptr<ContactDetailViewController> card = ContactDetailViewController::fromStoryboard();
  if (!card) card = ContactDetailViewController::create();
  card->setDic(dic);
  if (local) {
    // The flag and the person go in together; a directory record sets neither.
    card->setIsLocalContact(true);
    card->setLocalObj(local);
  }
  card->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(card, true);
  return true;
}

}  // namespace PersonCard
