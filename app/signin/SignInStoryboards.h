#pragma once

// Registers the storyboards of the sign-in screens the shell asks for by name
// ("VTPlatformLoginVC", "LoginByPhoneViewController"). Runs when the stack controller's code is
// linked in; calling it again changes nothing.
void registerSignInStoryboards();
