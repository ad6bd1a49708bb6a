/*
 * Runs the screen where the start page is chosen. viewDidLoad shows rows from the cached app list
 * at once, then asks for a fresh one, whose arrival is announced by notification and handled in
 * actionGetTenantFinish. Both paths go through data_processing, which rebuilds the rows that the
 * table methods read. A tap changes only code_selected_; the done button sends it through
 * requestSetMainPage, and the answer decides what is stored in the user defaults. Closing either
 * alert requests the app list again.
 */
#include "app/settings/MainSettingViewController.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTSessionManager.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/settings/MainCustomCell.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"

#include "app/core/UIColor_HexRGB.h"

namespace {
constexpr const char* kMainPageTitle = "首页设置";
constexpr const char* kDone = "完成";
constexpr const char* kMainPageHeaderText = "保存成功后，重新登录澄帆或重新启动澄帆方可生效。";
constexpr const char* kNoRightMessage = "你设置的应用已无权限，请重新设置";
constexpr const char* kGotItButton = "我知道了";
constexpr CGFloat kMainPageRowHeight = 50;

// Makes a row in the shape MainCustomCell::setData reads. A level of "0" gives a top-level row;
// the rows built here otherwise use "1", which is indented.
Value entry(const std::string& name, const std::string& code, const std::string& image, const char* level) {
  return {{"name", name}, {"code", code}, {"image", image}, {"level", level}};
}

using ValueFields::isOne;

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
}  // namespace

// The table can outlive this object, since tblSetting() hands out shared ownership, so its links
// back are cleared along with the notification registration.
MainSettingViewController::~MainSettingViewController() {
  NSNotificationCenter::defaultCenter().removeObserver(this);
  if (tblSetting_) {
    tblSetting_->setDataSource({});
    tblSetting_->setDelegate({});
  }
}

// Before viewDidLoad there is no list yet; the shared empty array lets the table methods and
// isExist_selected_app run without a null check.
const Value& MainSettingViewController::arr_data() const {
  static const Value empty = Value::array();
  return arr_data_ ? *arr_data_ : empty;
}

void MainSettingViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitleView(VTCustomUI::titleLabel(kMainPageTitle));
  auto self = std::static_pointer_cast<MainSettingViewController>(sharedController());

  auto done = UIButton::buttonWithType(UIButtonTypeCustom);
  done->setFrame(CGRectMake(0, 0, 70, 44));
  done->setTitle(kDone, UIControlStateNormal);
  done->setTitleColor(UIColor_HexRGB::colorFromHexRGB(Value("249bFF")), UIControlStateNormal);
  done->titleLabel()->setFont(UIFont::fontWithName("Helvetica", 17));
  done->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentRight);
  done->addTarget(self, &MainSettingViewController::requestSetMainPage, UIControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(UIBarButtonItem::createWithCustomView(done));

  // Registered before requestAppList is called below, so the answer to that first request finds
  // its observer.
  NSNotificationCenter::defaultCenter().addObserver(self, &MainSettingViewController::actionGetTenantFinish,
                                                    kAppListFinishNotification);

  tblSetting_ = UITableView::create(view()->bounds(), UITableViewStylePlain);
  tblSetting_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  // Both identifiers must be registered: cellForRowAtIndexPath uses the dequeued cell without
  // testing it for null.
  for (const char* identifier : {MainCustomCell::kTopIdentifier, MainCustomCell::kIndentedIdentifier}) {
    tblSetting_->registerCell(identifier, [](const std::string& id) { return MainCustomCell::create(id); });
  }
  auto header = UIView::create({{0, 0}, {UIScreen::mainScreen().bounds().size.width, 44}});
  header->setBackgroundColor(UIColor::clearColor());
  // configHeader adds the label and returns the height its wrapped text needs. The 44 above is
  // provisional, and the real height is set before the table receives the header.
  const CGFloat height = configHeader(header);
  header->setFrame({{0, 0}, {header->frame().size.width, height}});
  tblSetting_->setTableHeaderView(header);
  tblSetting_->setTableFooterView(UIView::create());
  tblSetting_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
  tblSetting_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
  view()->addSubview(tblSetting_);

  // The cached list fills the screen while the request runs, and stays if the request fails. The
  // selection is not checked against it; only a fresh list can make the chosen page fall back.
  arr_data_ = std::make_shared<Value>(Value::array());
  if (const auto cached = WorkbenchHelper::getCacheAppListV2()) {
    const Value data = cached->is_object() ? cached->value("data", Value()) : Value();
    const Value groups = data.is_object() ? data.value("group", Value()) : Value();
    if (groups.is_array()) data_processing(groups);
  }
  reload();
  requestAppList();
}

void MainSettingViewController::reload() {
  if (tblSetting_) tblSetting_->reloadData();
}

// Rebuilds all rows in display order: messages, often used, workbench, the apps, contacts if
// enabled, mine. The rows are gathered in a local list and swapped in at the end, then the table
// reloads so that its row count matches. An empty array still yields the fixed rows, whereas
// anything but an array leaves the present rows untouched.
void MainSettingViewController::data_processing(const Value& groups) {
  if (!groups.is_array()) return;
  if (!arr_data_) arr_data_ = std::make_shared<Value>();
  Value list = Value::array();
  list.push_back(entry("消息", kMessagesCode, "main_custom_msg", "0"));
  // Indented like an app, yet its picture is bundled; MainCustomCell recognises it by this same
  // code, so the two must agree.
  list.push_back(entry("常用功能", "200101", "main_custom_often", "1"));
  list.push_back(entry("工作台", "200200", "main_custom_lightapp", "0"));
  for (const Value& group : groups) {
    if (!group.is_object() || Utility::noneNullString(group.value("group_type", Value())) != "app") continue;
    const Value items = group.value("items", Value());
    if (!items.is_array()) continue;
    for (const Value& item : items) {
      if (!item.is_object()) continue;
      // Only apps whose type is 0 are offered; a missing type takes the default 0 and so is kept.
      const Value type = Utility::numberWithObject(item.value("app_type", Value()), 0);
      if (type.get<double>() != 0) continue;
      list.push_back(entry(Utility::noneNullString(item.value("app_name", Value())),
                           Utility::noneNullString(item.value("app_code", Value())),
                           Utility::noneNullString(item.value("app_icon_url", Value())), "1"));
    }
  }
  // With no stored setting the contacts row is shown, as the default is true.
  if (Utility::boolWithObject(defaults().objectForKey(kAddressEnableKey), true)) {
    list.push_back(entry("联系人", "200300", "main_custom_contact", "0"));
  }
  list.push_back(entry("我的", "200400", "main_custom_mine", "0"));
  *arr_data_ = std::move(list);
  reload();
}

// Compares codes as text over fixed rows and apps alike. The messages row is in every list
// data_processing builds, so falling back to kMessagesCode is sure to be found on the next check.
bool MainSettingViewController::isExist_selected_app() const {
  for (const Value& item : arr_data()) {
    if (Utility::noneNullString(item.value("code", Value())) == code_selected_) return true;
  }
  return false;
}

// The loading indicator started here is stopped in actionGetTenantFinish, when the notification
// arrives. Without a network neither the indicator nor the request starts, and the rows stay as
// they are.
void MainSettingViewController::requestAppList() {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(kNoNetworkToast);
    return;
  }
  startLoading();
  WorkbenchHelper::requestAppListV2(2);
}

// Loading stops before the first check, so an unusable answer does not leave the indicator
// running. Such an answer also leaves the rows and the selection unchanged.
void MainSettingViewController::actionGetTenantFinish(const NSNotification& notification) {
  stopLoading();
  const auto* operation = notification.objectAs<WebService::Operation>();
  if (!operation || !*operation || (*operation)->statusCode() != 200) return;
  const std::string text = (*operation)->responseString();
  ConsoleLog::write(ConsoleLog::maskSecrets(text));
  const Value envelope = Utility::parseHttpResponse(text);
  // Both flags must be 1: success 1 with code 0 shows the server's message, if any, and goes no
  // further.
  if (!isOne(envelope["success"]) || !isOne(envelope["code"])) {
    const std::string message = Utility::noneNullString(envelope["message"]);
    if (!message.empty()) toast(message);
    return;
  }
  const Value& data = envelope["data"];
  Value groups = data.value("group", Value());
  // data_processing ignores anything but an array, so a missing group becomes an empty one; the
  // fixed rows are then rebuilt and apps no longer listed disappear.
  if (!groups.is_array()) groups = Value::array();
  data_processing(groups);
  if (isExist_selected_app()) {
    reload();
    return;
  }
  // The chosen page is gone from the fresh list. The fallback is written to the defaults directly,
  // without telling the server, and closing the alert fetches the list again.
  code_selected_ = kMessagesCode;
  defaults().setString(kMessagesCode, kPageCodeKey);
  showAlert(kNoRightMessage);
}

void MainSettingViewController::showAlert(const std::string& message) {
  auto self = std::static_pointer_cast<MainSettingViewController>(sharedController());
  // The alert gets a weak delegate, so it does not keep this screen alive.
  UIAlertView::create("", message, std::weak_ptr<UIAlertViewDelegate>(self), kGotItButton)->show();
}

// Serves both the lost-page alert and the refused-page alert, whichever button is pressed. The new
// list also redraws the ticks after the selection was changed in code.
void MainSettingViewController::alertViewClickedButtonAtIndex(UIAlertView&, long) { requestAppList(); }

void MainSettingViewController::requestSetMainPage() {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(kNoNetworkToast);
    return;
  }
  startLoading();
  const Value body = {
      {"bmr_user_id", Utility::noneNullString(defaults().objectForKey(kUserDefaultsBmrUserId))},
      {"tenant_id",
       Utility::noneNullString(VTSessionManager::sharedInstance().loginUserInfo().value("tenant_id", Value()))},
      {"page_code", code_selected_},
  };
  // An accepted page is stored even when the screen has gone meanwhile: the server holds it now,
  // and the next start must open it.
  std::weak_ptr<MainSettingViewController> weakSelf =
      std::static_pointer_cast<MainSettingViewController>(sharedController());
  // Copied because the user may tap another row while the request is under way; what gets stored
  // must be the code that was sent.
  const std::string chosen = code_selected_;
  WebService::request_server(
      Bmr_Host() + "/api/bmr/set-main-page", body, "text",
      [weakSelf, chosen](const WebService::Operation& operation, const Data& answer) {
        // The strong reference lasts for the whole handler, so the screen cannot be destroyed
        // between these steps. It is null if the screen has gone, hence the tests before each use.
        const auto self = weakSelf.lock();
        if (self) self->stopLoading();
        if (!operation || operation->statusCode() != 200) return;
        const std::string text(answer.begin(), answer.end());
        ConsoleLog::write(ConsoleLog::maskSecrets(text));
        const Value envelope = Utility::parseHttpResponse(text);
        const std::string message = Utility::noneNullString(envelope["message"]);
        if (!isOne(envelope["success"])) {
          if (self && !message.empty()) self->toast(message);
          return;
        }
        // Truncation drops any fraction toward zero, so 1.0 matches 1 and -1.5 counts as -1. Codes
        // other than 1, -1 and -2 change nothing beyond ending the loading state.
        const double code = std::trunc(Utility::numberWithObject(envelope["code"], 0).get<double>());
        if (code == 1) {
          defaults().setString(chosen, kPageCodeKey);
          if (!self) return;
          if (auto nav = self->navigationController()) nav->popViewControllerAnimated(true);
        } else if (code == -1 || code == -2) {
          // The server refuses the page: a refused page that is the stored one falls back to messages.
          const std::string stored = Utility::noneNullString(defaults().objectForKey(kPageCodeKey));
          const std::string current = self ? self->code_selected_ : chosen;
          if (stored == current) defaults().setString(kMessagesCode, kPageCodeKey);
          if (!self) return;
          // If "200100" is stored and "200200" is refused, the selection returns to "200100" and
          // the store is untouched. If "200200" is itself the stored page, both the store and the
          // selection become kMessagesCode.
          self->code_selected_ = stored == current ? kMessagesCode : stored;
          self->showAlert(message);
        }
      },
      [weakSelf](const WebService::Operation&, const NSError&) {
        if (const auto self = weakSelf.lock()) self->stopLoading();
      });
}

// Measures the text and, when a header is given, adds the label to it; with null it only measures.
// Each call with a header adds another label, so call it once per view.
CGFloat MainSettingViewController::configHeader(const std::shared_ptr<UIView>& header) const {
  const CGFloat width = UIScreen::mainScreen().bounds().size.width - 20;
  const auto font = UIFont::systemFontOfSize(13);
  // The great height bound lets the text wrap to as many lines as the width requires.
  const CGSize size = NSStringDrawing::sizeWithFont(kMainPageHeaderText, font, {width, 10000}, NSLineBreakByWordWrapping);
  if (header) {
    auto label = UILabel::create({{15, 10}, {width, size.height}});
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(font);
    label->setNumberOfLines(0);
    label->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("888888")));
    label->setText(kMainPageHeaderText);
    header->addSubview(label);
  }
  // Ten points above and below the text: a text 32 high gives a header of 52.
  return 10 + size.height + 10;
}

NSInteger MainSettingViewController::numberOfRowsInSection(UITableView&, NSInteger) {
  return static_cast<NSInteger>(arr_data().size());
}

std::shared_ptr<UITableViewCell> MainSettingViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                  const NSIndexPath& indexPath) {
  // at() throws for a row beyond the list, so each change to the list must be followed by a table
  // reload, as data_processing does.
  const Value& item = arr_data().at(static_cast<std::size_t>(indexPath.row()));
  // Level picks the identifier, and the identifier picks the indent in the cell's layout.
  const bool top = Utility::noneNullString(item.value("level", Value())) == "0";
  auto cell = std::static_pointer_cast<MainCustomCell>(tableView.dequeueReusableCellWithIdentifier(
      top ? MainCustomCell::kTopIdentifier : MainCustomCell::kIndentedIdentifier));
  cell->setData(item);
  // Set for ticked and unticked rows alike, because a recycled cell keeps the state of the row it
  // showed before.
  cell->btn_check()->setSelected(Utility::noneNullString(item.value("code", Value())) == code_selected_);
  return cell;
}

CGFloat MainSettingViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kMainPageRowHeight; }

// Changes the selection on the screen only; nothing is sent or stored until the done button is
// pressed. The full reload clears the old tick and sets the new one, since each cell compares its
// own code with code_selected_.
void MainSettingViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  const auto row = static_cast<std::size_t>(indexPath.row());
  if (row >= arr_data().size()) return;
  code_selected_ = Utility::noneNullString(arr_data()[row].value("code", Value()));
  reload();
}
