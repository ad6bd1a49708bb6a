#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class UIButton;
class UIImageView;
class UILabel;
class UISegmentedControl;
class UITextField;
class UIViewController;
class VTViewController;

// What the phone and the enterprise-account sign-in screens share: the environment switch and the
// greeting of a returning user from the recent-users file.
namespace LoginScreenSupport {

inline constexpr const char* kDefaultWelcome = "欢迎使用岚拓澄帆";
inline constexpr const char* kWelcomeBack = "欢迎回来";
inline constexpr const char* kDefaultLogo = "login1_logo";
inline constexpr double kAvatarSide = 70;

// The text without blanks and tabs (and, when asked, line breaks) at either end; every Unicode
// space separator (the ideographic, no-break, thin… spaces) counts as a blank.
std::string trim(const std::string& text, bool lineBreaksToo = false);
// Equal when letter case is ignored (codes and accounts are ASCII).
bool equalsIgnoringCase(const std::string& a, const std::string& b);

// The sign-in screens hide the bar of their stack; the screens they push show it white and opaque.
void prepareSignInStack(UIViewController& screen);
// The views both screens build: the round picture, the greeting, the environment switch, the
// login button and the text links below it.
std::shared_ptr<UIImageView> makeLogo();
std::shared_ptr<UILabel> makeWelcomeLabel(bool onBlue);
std::shared_ptr<UISegmentedControl> makeEnvironmentSwitch();
std::shared_ptr<UIButton> makeLoginButton(const char* title);
std::shared_ptr<UIButton> makeLink(const char* title);
// Picture, greeting and switch from the top of the screen; answers where the content below starts.
double layoutGreeting(UIImageView& logo, UILabel& welcome, UISegmentedControl& environment, double width);
// Ends editing in the fields, shows the sign-in indicator and tells whether the network is there
// (without it: the no-network alert, and nothing is to be sent).
bool beginSignIn(VTViewController& screen, std::initializer_list<std::shared_ptr<UITextField>> fields);

// Hidden on the production host; otherwise segment 0 on the pre-release host, else segment 1.
void setUpEnvironmentSwitch(UISegmentedControl& control);
// Segment 0 chooses the pre-release host, segment 1 the test host, in today's scheme.
void environmentSwitchChanged(const UISegmentedControl& control);

// The recent users, newest first; empty when the file is missing or unreadable.
Value recentUsers();
// The environment a record was made in (1 when it has none) equals the public host's.
bool isOfCurrentEnvironment(const Value& record);

// The record's picture (its address, else the cached or drawn default avatar of its name) and
// "欢迎回来"; with no record the logo and the default welcome.
void showWelcome(const std::shared_ptr<UIImageView>& picture, UILabel& welcome, const std::optional<Value>& record);

}  // namespace LoginScreenSupport
