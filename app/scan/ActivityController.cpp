/*
 * Builds the poster popup in three layers and leads every tap on them to one closing routine.
 * viewDidLoad() stacks a full-screen tap catcher, the picture and the close button. Each tap
 * handler keeps the controller alive and calls removePoster(), which stores the seen pair, clears
 * the shell's flag, asks the delegate to dismiss and then starts the update check. Only a tap on
 * the picture goes on to poster_click().
 */
#include "app/scan/ActivityController.h"

#include <nlohmann/json.hpp>

#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/ImageCache.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITapGestureRecognizer.h"

void ActivityController::viewDidLoad() {
  UIViewController::viewDidLoad();
  const CGRect screen = UIScreen::mainScreen().bounds();
  const double width = screen.size.width;
  const double height = screen.size.height;
  auto self = std::static_pointer_cast<ActivityController>(sharedController());
  auto root = view();

  // Added first, so it lies under the picture and the button and gets just the taps that miss
  // both.
  auto transparent = UIView::create(screen);
  transparent->setBackgroundColor(UIColor::clearColor());
  transparent->addGestureRecognizer(UITapGestureRecognizer::create(self, &ActivityController::view_transparent_click));
  root->addSubview(transparent);
  viewTransparent_ = transparent;

  const std::string address = Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kPictureKey));
  // Should the picture have gone since the shell looked, the frame stays empty and still closes.
  const std::shared_ptr<UIImage> picture =
      address.empty() ? nullptr : ImageCache::sharedImageCache().imageFromDiskCacheForKey(address);
  // On a 375 × 667 screen the picture is 375 - 60 = 315 wide and 315 × 1.23 = 387.45 high and
  // starts at y = 139.775; the button's top is 139.775 + 387.45 + 15 = 542.225.
  const double pictureWidth = width - 2 * kSideInset;
  const double pictureHeight = pictureWidth * kAspect;
  auto poster = UIImageView::create(CGRectMake(kSideInset, (height - pictureHeight) / 2, pictureWidth, pictureHeight));
  poster->setImage(picture);
  // Image views ignore touches by default; without this the tap would land on the layer behind and
  // close the poster without opening its page.
  poster->setUserInteractionEnabled(true);
  poster->addGestureRecognizer(UITapGestureRecognizer::create(self, &ActivityController::activityImage_click));
  root->addSubview(poster);
  imageView_ = poster;

  auto close = UIButton::create(
      CGRectMake((width - kCloseSide) / 2, CGRectGetMaxY(poster->frame()) + kCloseGap, kCloseSide, kCloseSide));
  close->setBackgroundColor(UIColor::clearColor());
  close->setImage(UIImage::imageNamed(kCloseImage), UIControlStateNormal);
  close->addTarget(self, &ActivityController::btnClose_click, UIControlEventTouchUpInside);
  root->addSubview(close);
  btnClose_ = close;
}

void ActivityController::activityImage_click(UITapGestureRecognizer& recognizer) {
  (void)recognizer;
  // The delegate drops the poster while it is being closed.
  auto self = sharedController();
  // Closing comes first: the pair is stored and the dismissal requested before the delegate opens
  // the activity's page.
  removePoster();
  if (auto delegate = delegate_activity()) delegate->poster_click();
}

void ActivityController::btnClose_click(UIButton& sender) {
  (void)sender;
  auto self = sharedController();
  removePoster();
}

void ActivityController::view_transparent_click(UITapGestureRecognizer& recognizer) {
  (void)recognizer;
  auto self = sharedController();
  removePoster();
}

void ActivityController::removePoster() {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  const std::string entry = Utility::noneNullString(defaults.objectForKey(kUserDefaultsBmrUserId)) + "+" +
                            Utility::noneNullString(defaults.objectForKey(kActivityIdKey));
  Value users = defaults.objectForKey(kUsersKey);
  // A missing or malformed entry starts a fresh list, since push_back() needs an array.
  if (!users.is_array()) users = Value::array();
  users.push_back(entry);
  defaults.setObject(users, kUsersKey);

  auto app = AppDelegate::shared();
  // Without a shell object the pair is still stored and the delegate still told; only the flag and
  // the update check are skipped.
  if (app) app->setIsShowActivity(false);
  if (auto delegate = delegate_activity()) delegate->dismiss_activity();
  // The update check waits for the poster to be done with.
  if (app) app->request_check_update(false);
}
