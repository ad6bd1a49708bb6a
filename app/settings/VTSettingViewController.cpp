#include "app/settings/VTSettingViewController.h"

#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIStoryboard.h"

void VTSettingViewController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return VTSettingViewController::create(); });
}

void VTSettingViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitle("我的");
  // A tab\'s first screen has nowhere to go back to.
  navigationItem().setLeftBarButtonItem(nullptr);
  navigationItem().setHidesBackButton(true);
}
