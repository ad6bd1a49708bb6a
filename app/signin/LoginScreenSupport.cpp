/*
 * Creates the views the sign-in screens share, places them, and fills them from the recent-users
 * file and the current public host. A screen makes the views first and then passes them to
 * layoutGreeting(), setUpEnvironmentSwitch() and showWelcome(), which keep no reference of their
 * own between calls. The environment number ties the pieces together: the switch sets the host it
 * comes from, and isOfCurrentEnvironment() tests a stored record against it, so moving the switch
 * changes which records match. beginSignIn() is the gate before a request: the caller sends only
 * when it answers true.
 */
#include "app/signin/LoginScreenSupport.h"

#include "app/contacts/VTContactManager.h"
#include "app/core/CacheFiles.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTViewController.h"
#include "app/signin/LoginUtil.h"
#include "app/signin/VTViewController_Login.h"
#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/Sandbox.h"
#include "platform/services/ImageCache.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UITextField.h"

namespace LoginScreenSupport {

// Moves two byte offsets inwards and copies once at the end. Comparing single bytes with the ASCII
// blanks cannot cut a character in half, because no byte of a multi-byte UTF-8 character is in the
// ASCII range. For an ideographic space, "138" and a blank, begin moves from 0 to 3, end from 7 to
// 6, and "138" comes back.
std::string trim(const std::string& text, bool lineBreaksToo) {
  const std::string ascii = lineBreaksToo ? " \t\n\r\v\f" : " \t";
  // Unicode's space separators beyond the ASCII blank: what input methods and pasted text bring.
  static const std::string kWide[] = {"\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                      "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009",
                                      "\u200a", "\u202f", "\u205f", "\u3000"};
  std::size_t begin = 0;
  std::size_t end = text.size();
  // Each pass removes one blank and starts over, so ASCII and wide blanks may be mixed in any
  // order. A text of blanks alone ends with begin equal to end and gives "".
  for (bool moved = true; moved && begin < end;) {
    moved = false;
    if (ascii.find(text[begin]) != std::string::npos) {
      ++begin;
      moved = true;
      continue;
    }
    for (const std::string& wide : kWide) {
      if (text.compare(begin, wide.size(), wide) == 0) {
        begin += wide.size();
        moved = true;
        break;
      }
    }
  }
  for (bool moved = true; moved && end > begin;) {
    moved = false;
    if (ascii.find(text[end - 1]) != std::string::npos) {
      --end;
      moved = true;
      continue;
    }
    for (const std::string& wide : kWide) {
      // The length test keeps end from moving below begin and the subtraction from wrapping
      // around.
      if (end - begin >= wide.size() && text.compare(end - wide.size(), wide.size(), wide) == 0) {
        end -= wide.size();
        moved = true;
        break;
      }
    }
  }
  return text.substr(begin, end - begin);
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds only A to Z and does not depend on the locale; all other bytes must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

namespace {
using UIColor_HexRGB::hex;
}  // namespace

void prepareSignInStack(UIViewController& screen) {
  auto navigation = screen.navigationController();
  if (!navigation) return;
  VTCustomUI::customStyleForNavigationBar(navigation->navigationBar());
  navigation->setNavigationBarHidden(true, true);
}

std::shared_ptr<UIImageView> makeLogo() {
  auto logo = UIImageView::create();
  logo->setContentMode(UIViewContentModeScaleAspectFill);
  // Half the side gives a circle only while the frame is kAvatarSide square, as layoutGreeting()
  // sets it. The mask is needed because a picture scaled to fill would otherwise draw past the
  // round edge.
  logo->layer().setCornerRadius(kAvatarSide / 2);
  logo->layer().setMasksToBounds(true);
  return logo;
}

std::shared_ptr<UILabel> makeWelcomeLabel(bool onBlue) {
  auto label = UILabel::create();
  label->setFont(UIFont::systemFontOfSize(18));
  label->setTextColor(onBlue ? UIColor::whiteColor() : hex("333333"));
  label->setTextAlignment(NSTextAlignmentCenter);
  return label;
}

std::shared_ptr<UISegmentedControl> makeEnvironmentSwitch() {
  // The order of the items is fixed by the two functions below: index 0 stands for environment 2
  // and index 1 for environment 3.
  return UISegmentedControl::createWithItems({"预发布", "测试"});
}

std::shared_ptr<UIButton> makeLoginButton(const char* title) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setTitle(title, UIControlStateNormal);
  button->titleLabel()->setFont(UIFont::systemFontOfSize(17));
  button->layer().setCornerRadius(4);
  button->layer().setMasksToBounds(true);
  button->layer().setBorderWidth(0.5);
  button->layer().setBorderColor(hex("d8d8d8"));
  LoginUtil::setLoginButtonState(*button);
  return button;
}

std::shared_ptr<UIButton> makeLink(const char* title) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(hex("249bff"), UIControlStateNormal);
  button->titleLabel()->setFont(UIFont::systemFontOfSize(14));
  return button;
}

// With a width of 320 and a status bar of 20, top is 52: the picture sits at (125, 52), the
// greeting at y 133, the switch at (80, 165) down to 193, and 204 is returned. The answer does not
// depend on whether the switch is hidden.
double layoutGreeting(UIImageView& logo, UILabel& welcome, UISegmentedControl& environment, double width) {
  const double top = UIScreen::mainScreen().statusBarHeight() + 32;
  logo.setFrame(CGRectMake((width - kAvatarSide) / 2, top, kAvatarSide, kAvatarSide));
  welcome.setFrame(CGRectMake(30, top + kAvatarSide + 11, width - 60, 24));
  environment.setFrame(CGRectMake((width - 160) / 2, top + kAvatarSide + 43, 160, 28));
  return top + kAvatarSide + 82;
}

bool beginSignIn(VTViewController& screen, std::initializer_list<std::shared_ptr<UITextField>> fields) {
  for (const auto& field : fields) {
    if (field->isFirstResponder()) field->resignFirstResponder();
  }
  // The indicator stays up when the answer is true, so the caller has to take it down once its
  // request ends. Without a network it is removed again before the alert appears.
  screen.showHUD(true);
  if (VTNetworkManager::sharedInstance().isReachable()) return true;
  screen.showHUD(false);
  screen.showAlert(VTViewController_Login::kNoNetworkText);
  return false;
}

void setUpEnvironmentSwitch(UISegmentedControl& control) {
  // The environment can be empty. An empty value equals neither 1 nor 2, so the switch is then
  // visible with segment 1 selected.
  const auto environment = NSString_VTCategory::publicHostEnvironment();
  control.setHidden(environment == 1);
  control.setSelectedSegmentIndex(environment == 2 ? 0 : 1);
}

void environmentSwitchChanged(const UISegmentedControl& control) {
  // The reverse of setUpEnvironmentSwitch(): any index other than 0 leads to environment 3.
  setBmr_public_host(NSString_VTCategory::publicHostOfEnvironment(control.selectedSegmentIndex() == 0 ? 2 : 3));
}

// A failed read becomes an empty array, so callers can loop over the result without a check.
Value recentUsers() {
  return CacheFiles::read(Sandbox::documents() + "/" + kCustomAvatarFile, CacheFiles::isRecordList)
      .value_or(Value::array());
}

// With environment 2 current, a record holding 2 matches, while one without the field counts as 1
// and does not. If the current host has no known environment, no record matches. The comparison is
// made as double, so 2 and 2.0 are equal.
bool isOfCurrentEnvironment(const Value& record) {
  const Value stored = record.is_object() ? record.value("environment", Value(1)) : Value(1);
  const auto current = NSString_VTCategory::publicHostEnvironment();
  const Value number = Utility::numberWithObject(stored, 1);
  return current && number.is_number() && number.get<double>() == *current;
}

// A given record must be a JSON object, since value() throws on other kinds.
void showWelcome(const std::shared_ptr<UIImageView>& picture, UILabel& welcome, const std::optional<Value>& record) {
  if (!record) {
    // An earlier download still running for this view could otherwise finish later and replace the
    // logo.
    UIImageView_WebCache::cancelCurrentImageLoad(*picture);
    picture->setImage(UIImage::imageNamed(kDefaultLogo));
    welcome.setText(kDefaultWelcome);
    return;
  }
  const std::string avatar = Utility::noneNullString(record->value("avatar", Value()));
  if (!avatar.empty()) {
    UIImageView_WebCache::setImageWithURL(picture, avatar, UIImage::imageNamed(kDefaultLogo));
  } else {
    UIImageView_WebCache::cancelCurrentImageLoad(*picture);
    const std::string name = Utility::noneNullString(record->value("name", Value()));
    ImageCache& cache = ImageCache::sharedImageCache();
    // The drawn avatar is kept under the user's name, so it is drawn again only when the memory
    // cache no longer has it.
    auto image = cache.imageFromMemoryCacheForKey(name);
    if (!image) {
      image = VTContactManager::getHeaderImage(name, CGSizeMake(kAvatarSide, kAvatarSide));
      cache.storeImage(image, name, false);
    }
    picture->setImage(image);
  }
  welcome.setText(kWelcomeBack);
}

}  // namespace LoginScreenSupport
