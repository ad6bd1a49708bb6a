#pragma once

#include "platform/uikit/UIViewController.h"

// The full-screen picture browser's screen. Its pictures turn with the device, so the application
// lets it have every orientation but upside down; the browsing itself comes with its users.
class PhotoBrowser : public UIViewController {};
