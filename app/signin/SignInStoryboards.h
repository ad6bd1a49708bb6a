#pragma once

// Registers the storyboards of the sign-in screens others ask for by name ("VTPlatformLoginVC",
// "LoginByPhoneViewController", "BindPhoneViewController", "RemoveBindViewController",
// "EnterpriseCodeViewController", "SelectCountryController") and the makers of the screens the
// login processing opens (VTViewController_Login::registerScreen). Runs when the stack
// controller's code is linked in; calling it again changes nothing (tests restore it so).
void registerSignInStoryboards();
