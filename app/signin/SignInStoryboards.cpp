#include "app/signin/SignInStoryboards.h"

#include "app/signin/BindPhoneViewController.h"
#include "app/signin/EnterpriseCodeViewController.h"
#include "app/signin/RemoveBindViewController.h"
#include "app/signin/SelectCountryController.h"

namespace {

const bool registered = (SignInStoryboards::registerAll(), true);

}  // namespace

void SignInStoryboards::registerAll() {
  (void)registered;
  SelectCountryController::registerStoryboard();
  BindPhoneViewController::registerStoryboard();
  RemoveBindViewController::registerStoryboard();
  EnterpriseCodeViewController::registerStoryboard();
}
