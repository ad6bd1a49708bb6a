#include "app/signin/SignInStoryboards.h"

#include "app/signin/LoginByPhoneViewController.h"
#include "app/signin/VTPlatformLoginViewController.h"
#include "platform/uikit/UIStoryboard.h"

void registerSignInStoryboards() {
  UIStoryboard::registerInitialViewController(VTPlatformLoginViewController::kStoryboard,
                                              [] { return VTPlatformLoginViewController::create(); });
  UIStoryboard::registerInitialViewController(LoginByPhoneViewController::kStoryboard,
                                              [] { return LoginByPhoneViewController::create(); });
}
