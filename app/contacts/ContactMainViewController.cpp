#include "app/contacts/ContactMainViewController.h"

#include "platform/uikit/UINavigationItem.h"

void ContactMainViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitle("通讯录");
  // A tab\'s first screen has nowhere to go back to.
  navigationItem().setLeftBarButtonItem(nullptr);
  navigationItem().setHidesBackButton(true);
}
