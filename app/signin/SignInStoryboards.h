#pragma once

// The sign-in screens that other subsystems open by storyboard name.
namespace SignInStoryboards {

// Registers "SelectCountryController", "BindPhoneViewController", "RemoveBindViewController" and
// "EnterpriseCodeViewController". Done once when the program starts; again only after a test
// replaced one of them.
void registerAll();

}  // namespace SignInStoryboards
