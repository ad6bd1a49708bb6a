/*
 * Shows the settings of one light app: a header with its logo and name above a single row with a
 * do-not-disturb switch. Loading the view builds the table and asks the server for the stored
 * setting; the answer goes into avoid_disturbing, and a reload carries it to the switch. A tap
 * travels from the cell through its weak delegate to the controller, which sends the new value and
 * blocks the switch through changing_ until an answer or error comes. The app's code, name, logo
 * address and tenant must be set before the view loads, because the first request reads them then.
 */
#include "app/messages/LightAppSettingController.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/messages/MessageViewController.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITableView.h"

namespace {

// Tells the user there is no network signal and to check the network settings.
constexpr const char* kNoNetwork = "无网络信号，请检查您的网络设置";

using ValueFields::isOne;

}  // namespace

std::shared_ptr<LightAppSettingCell> LightAppSettingCell::create(const std::string& reuseIdentifier) {
  return construct<LightAppSettingCell>(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, 50),
                                        UITableViewCellStyleDefault, reuseIdentifier);
}

// The switch's target needs shared_from_this, which works only once a shared_ptr owns the cell, so
// this setup cannot move into a constructor.
void LightAppSettingCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  lblName_ = UILabel::create(CGRectMake(15, 0, 200, 50));
  lblName_->setFont(UIFont::systemFontOfSize(16));
  contentView()->addSubview(lblName_);
  st_ = UISwitch::create();
  st_->addTarget(std::static_pointer_cast<LightAppSettingCell>(shared_from_this()), &LightAppSettingCell::st_click,
                 UIControlEventValueChanged);
  contentView()->addSubview(st_);
}

void LightAppSettingCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGSize size = contentView()->bounds().size;
  const CGSize sw = st_->frame().size;
  // Keeps the switch 15 points from the right edge and centred vertically. With content of 320 by
  // 50 and a switch of 50 by 30, x is 320 - 50 - 15 = 255 and y is (50 - 30) / 2 = 10.
  st_->setFrame(CGRectMake(size.width - sw.width - 15, (size.height - sw.height) / 2, sw.width, sw.height));
}

void LightAppSettingCell::st_click(UISwitch& sender) {
  // The delegate is held weakly, so a change that arrives after the screen is gone does nothing.
  if (auto delegate = delegate_lightAppSettingCell.lock()) delegate->st_value_changed(sender);
}

void LightAppSettingController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return LightAppSettingController::create(); });
}

void LightAppSettingController::viewDidLoad() {
  VTViewController::viewDidLoad();
  auto me = self();
  navigationItem().setTitleView(VTCustomUI::titleLabel(app_name));
  tbl_set_ = UITableView::create(view()->bounds());
  tbl_set_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tbl_set_->setBackgroundColor(UIColor::clearColor());
  tbl_set_->registerCell(LightAppSettingCell::kIdentifier,
                         [](const std::string& id) { return LightAppSettingCell::create(id); });
  // An empty footer keeps the table from drawing separator lines for blank rows below the only
  // real one.
  tbl_set_->setTableFooterView(UIView::create());
  // The screen owns the table, so the table gets weak references back; strong ones would form a
  // cycle and neither would be freed.
  tbl_set_->setDataSource(std::weak_ptr<UITableViewDataSource>(me));
  tbl_set_->setDelegate(std::weak_ptr<UITableViewDelegate>(me));
  view()->addSubview(tbl_set_);
  // Comes last because the offline branch reloads at once, and reload does nothing until the table
  // exists.
  requestGetAppConfig();
}

void LightAppSettingController::reload() {
  if (tbl_set_) tbl_set_->reloadData();
}

namespace {
// The fields common to both requests, read afresh at each call; requestSetAppConfig adds the new
// setting to them.
Value requestBody(const LightAppSettingController& screen) {
  return Value{{"tenant_id", screen.tenant_id},
               {"app_code", screen.app_code},
               {"bmr_user_id", NSUserDefaults::standardUserDefaults().stringForKey(kUserDefaultsBmrUserId)}};
}
}  // namespace

void LightAppSettingController::requestGetAppConfig() {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(Value(kNoNetwork));
    reload();
    return;
  }
  // Weak, so an answer that comes after the screen has been closed is dropped instead of keeping
  // the screen alive.
  const std::weak_ptr<LightAppSettingController> weak = self();
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-app-config", requestBody(*this), "text",
      [weak](const WebService::Operation& operation, const Data&) {
        auto screen = weak.lock();
        if (!screen) return;
        const std::string answer = operation ? operation->responseString() : "";
        ConsoleLog::write("get-app-config: " + answer);
        if (operation && operation->statusCode() == 200) {
          const Value envelope = Utility::parseHttpResponse(answer);
          const Value& data = envelope["data"];
          // When data is not an object, config becomes an empty Value, fails the object test below
          // and leaves the known setting unchanged.
          const Value config = data.is_object() ? data.value("config", Value()) : Value();
          if (isOne(envelope["success"]) && isOne(envelope["code"]) && config.is_object()) {
            const long value = ValueFields::wholeNumber<long>(config, "is_avoid_disturbing", 0);
            // Only 1 turns the setting on: an answer of 1 gives 1, while 2 or a missing field,
            // read as 0, gives 0.
            screen->avoid_disturbing = value == 1 ? 1 : 0;
          }
        }
        // Runs for refused answers as well, so the row then shows the last known value.
        screen->reload();
      },
      [weak](const WebService::Operation&, const NSError&) {
        if (auto screen = weak.lock()) screen->reload();
      });
}

void LightAppSettingController::st_value_changed(UISwitch& sender) { requestSetAppConfig(sender.isOn()); }

void LightAppSettingController::requestSetAppConfig(bool on) {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(Value(kNoNetwork));
    // The user's tap has already moved the switch. Reloading rebuilds the row from
    // avoid_disturbing, which has not changed, and so puts it back.
    reload();
    return;
  }
  // The switch keeps the position the user gave it while the change is under way; only a reload
  // after the answer shows the stored value again.
  changing_ = true;
  // The visible cell is disabled directly, because a reload here would set the switch back to the
  // old value. A cell built during the change is disabled through changing_ instead.
  if (tbl_set_) {
    if (auto cell = std::dynamic_pointer_cast<LightAppSettingCell>(tbl_set_->cellForRowAtIndexPath(NSIndexPath(0, 0)))) {
      cell->st()->setEnabled(false);
    }
  }
  Value body = requestBody(*this);
  body["config"] = {{"is_avoid_disturbing", on ? 1 : 0}};
  const std::weak_ptr<LightAppSettingController> weak = self();
  // Held strongly: a change answered after the user went back still refreshes the list.
  auto keep = self();
  WebService::request_server(
      Bmr_Host() + "/api/bmr/set-app-config", body, "text",
      [keep, on](const WebService::Operation& operation, const Data&) {
        const std::string answer = operation ? operation->responseString() : "";
        ConsoleLog::write("set-app-config: " + answer);
        if (operation && operation->statusCode() == 200) {
          const Value envelope = Utility::parseHttpResponse(answer);
          if (isOne(envelope["success"]) && isOne(envelope["code"])) {
            // The stored value changes only once the server has accepted it, and it takes the
            // value that was sent, not the switch's present position.
            keep->avoid_disturbing = on ? 1 : 0;
            keep->refreshMsg();
          } else {
            const std::string message = Utility::noneNullString(envelope.value("message", Value()));
            // The server's own message is preferred; the general failure text stands in when it is
            // empty.
            keep->toast(Value(message.empty() ? kFailedText : message));
          }
        } else {
          keep->toast(Value(kFailedText));
        }
        // Must be cleared before the reload, since the rebuilt cell takes its enabled state from
        // this flag and would otherwise stay blocked.
        keep->changing_ = false;
        keep->reload();
      },
      [keep](const WebService::Operation&, const NSError&) {
        // avoid_disturbing was never touched on this path, so the reload returns the switch to its
        // earlier position and makes it usable again.
        keep->changing_ = false;
        keep->reload();
        keep->toast(Value(kFailedText));
      });
}

// Finds the message list as the root of the first tab's navigation controller. If any step is
// absent or of another type, it returns quietly and the setting still stands.
void LightAppSettingController::refreshMsg() {
  auto app = AppDelegate::shared();
  auto tabs = app ? app->tabbarController() : nullptr;
  if (!tabs || tabs->viewControllers().empty()) return;
  auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers().front());
  // The emptiness check matters: front() on an empty list is undefined.
  auto root = navigation && !navigation->viewControllers().empty() ? navigation->viewControllers().front() : nullptr;
  auto messages = std::dynamic_pointer_cast<MessageViewController>(root);
  if (!messages) return;
  messages->setTimestamp_msg_vantrel(MessageViewController::nowMilliseconds());
  messages->requestGetMsgList(MessageViewController::nowMilliseconds());
}

// The lookup of row 0 in section 0 in requestSetAppConfig relies on this single row.
NSInteger LightAppSettingController::numberOfRowsInSection(UITableView&, NSInteger) { return 1; }

CGFloat LightAppSettingController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 50; }

// Must match the height of the view built in viewForHeaderInSection.
CGFloat LightAppSettingController::heightForHeaderInSection(UITableView&, NSInteger) { return 100; }

std::shared_ptr<UIView> LightAppSettingController::viewForHeaderInSection(UITableView&, NSInteger) {
  const CGFloat W = UIScreen::mainScreen().bounds().size.width;
  auto header = UIView::create(CGRectMake(0, 0, W, 100));
  header->setBackgroundColor(UIColor::clearColor());
  auto logo = UIImageView::create(CGRectMake(15, 20, 60, 60));
  // The corner radius is half the logo's 60-point side, which makes a circle, but the image is
  // clipped to it only with masking on.
  logo->layer().setMasksToBounds(true);
  logo->layer().setCornerRadius(30);
  UIImageView_WebCache::setImageWithURL(logo, app_logo_url, UIImage::imageNamed("webapp_icon"));
  header->addSubview(logo);
  // Starts 10 points right of the logo and shares its vertical centre: 35 + 15 = 50 and 20 + 30 =
  // 50. For a 320-point screen the width is 225, leaving 10 points at the right.
  auto name = UILabel::create(CGRectMake(85, 35, W - 95, 30));
  name->setBackgroundColor(UIColor::clearColor());
  name->setFont(UIFont::systemFontOfSize(16));
  name->setText(app_name);
  header->addSubview(name);
  return header;
}

std::shared_ptr<UITableViewCell> LightAppSettingController::cellForRowAtIndexPath(UITableView& tableView,
                                                                               const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<LightAppSettingCell>(
      tableView.dequeueReusableCellWithIdentifier(LightAppSettingCell::kIdentifier, indexPath));
  if (!cell) return nullptr;
  cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
  // Set each time a cell is handed out, as a newly created cell has no delegate and its switch
  // would reach nobody.
  cell->delegate_lightAppSettingCell = std::weak_ptr<LightAppSettingCellDelegate>(self());
  cell->lblName()->setText(kSwitchTitle);
  // Both switch states come from the controller's fields, never from the cell, so any reload
  // brings the row in line with them.
  cell->st()->setOn(avoid_disturbing != 0);
  cell->st()->setEnabled(!changing_);
  return cell;
}
