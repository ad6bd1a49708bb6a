/*
 * Lists the login devices of the stored user and lets them be deleted or renamed, with the
 * server's answer deciding what changes. arrDevice_ feeds the table: the list request replaces it,
 * a successful deletion removes one record, and a successful rename changes one name. Deletions
 * start in commitEditingStyle, by way of an alert when the record is the device in hand; renames
 * come back from the pushed screen through modifyDeviceName. Request callbacks hold the controller
 * strongly, while the table, the alert and the rename screen are given weak references.
 */
#include "app/settings/DeviceMngController.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/DeviceKey.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTSessionManager.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/settings/DeviceMngCell.h"
#include "app/settings/ModifyDeviceViewController.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"

namespace {

constexpr const char* kTitle = "设备管理";
constexpr const char* kHeaderText = "常用设备：你可以删除列表中的设备，删除后在该设备登录时需要进行身份验证";
constexpr const char* kUnknown = "未知";
constexpr const char* kDeleteFailed = "删除失败";
constexpr const char* kRenamed = "修改设备名称成功";
constexpr CGFloat kRowHeight = 50;
constexpr CGFloat kHeaderTop = 15;
constexpr CGFloat kHeaderBottom = 5;
constexpr CGFloat kHeaderSide = 20;
constexpr CGFloat kEmptyHeaderHeight = 0.1;

const bool deviceListStoryboardRegistered = (UIStoryboard::registerInitialViewController(
                                                 DeviceMngController::kStoryboard,
                                                 [] { return DeviceMngController::create(); }),
                                             true);

using ValueFields::isOne;

// Logs the answer; its envelope when the status is 200, else null.
Value envelopeOf(const WebService::Operation& operation, const Data& answer) {
  const std::string text(answer.begin(), answer.end());
  ConsoleLog::write(ConsoleLog::maskSecrets(text));
  // The answer is logged before this check, so a refusal shows in the log too, though callers get
  // null for it.
  if (!operation || operation->statusCode() != 200) return Value();
  return Utility::parseHttpResponse(text);
}

bool succeeded(const Value& envelope) {
  // HTTP 200 is not enough: the envelope must also carry one in both fields, so success 1 with
  // code 0 counts as failed.
  return envelope.is_object() && isOne(envelope["success"]) && isOne(envelope["code"]);
}

// The record has to be an object, since nlohmann's value() throws on other types. An empty text
// takes the fallback, so a device whose device_name is "" is listed as "未知".
std::string textOr(const Value& record, const char* key, const char* fallback) {
  const std::string text = Utility::noneNullString(record.value(key, Value()));
  return text.empty() ? fallback : text;
}

std::string storedUserId() {
  return Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId));
}

// The record of the device in the user's hand.
bool isThisDevice(const Value& record) {
  if (!record.is_object()) return false;
  const std::string id = Utility::noneNullString(record.value("device_id", Value()));
  // An empty id is turned away first; otherwise a record without an id would match while this
  // device's own id is not stored.
  return !id.empty() && id == Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kCacheDeviceId));
}

}  // namespace

// Keeps its own copy of the record and its row while the alert is open, as the list may be
// replaced meanwhile.
struct DeviceMngController::PendingDeletion {
  Value record;
  NSIndexPath indexPath;
};

std::shared_ptr<DeviceMngController> DeviceMngController::create() {
  return std::make_shared<DeviceMngController>();
}

// An array from the start and ever after: requestGetDeviceList accepts nothing else, and the row
// count, the indexing and the erase rely on it.
DeviceMngController::DeviceMngController() : arrDevice_(std::make_unique<Value>(Value::array())) {}

DeviceMngController::~DeviceMngController() {
  if (tblDevice_) {
    tblDevice_->setDataSource({});
    tblDevice_->setDelegate({});
  }
}

std::shared_ptr<DeviceMngController> DeviceMngController::self() {
  return std::static_pointer_cast<DeviceMngController>(sharedController());
}

const Value& DeviceMngController::arrDevice() const { return *arrDevice_; }

void DeviceMngController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitle(kTitle);
  tblDevice_ = UITableView::create(view()->bounds(), UITableViewStylePlain);
  tblDevice_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tblDevice_->registerCell(DeviceMngCell::kReuseIdentifier,
                           [](const std::string& identifier) { return DeviceMngCell::create(identifier); });
  tblDevice_->setDataSource(std::weak_ptr<UITableViewDataSource>(self()));
  tblDevice_->setDelegate(std::weak_ptr<UITableViewDelegate>(self()));
  view()->addSubview(tblDevice_);
  installEditItem();
  requestGetDeviceList();
}

void DeviceMngController::installEditItem() {
  // The title names what the next tap does, so editTable flips isEdit_ first and then installs a
  // new item.
  navigationItem().setRightBarButtonItem(
      VTCustomUI::itemWithTitle(isEdit_ ? "完成" : "编辑", VTCustomUI::Action(self(), &DeviceMngController::editTable)));
}

void DeviceMngController::editTable() {
  isEdit_ = !isEdit_;
  installEditItem();
  if (tblDevice_) tblDevice_->setEditing(isEdit_, false);
}

// --- Server ---------------------------------------------------------------------------------------

void DeviceMngController::requestGetDeviceList() {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(kNoNetworkToast);
    return;
  }
  startLoading();
  Value body = {{"bmr_user_id", storedUserId()}};
  auto screen = self();  // a pending request keeps the list alive until it has answered
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-device-list", body, "text",
      [screen](const WebService::Operation& operation, const Data& answer) {
        screen->stopLoading();
        const Value envelope = envelopeOf(operation, answer);
        if (!succeeded(envelope)) return;
        const Value& data = envelope["data"];
        const Value devices = data.is_object() ? data.value("devices", Value()) : Value();
        // Anything but an array is dropped, so arrDevice_ keeps its type and the rows already
        // shown stay.
        if (!devices.is_array()) return;
        *screen->arrDevice_ = devices;
        if (screen->tblDevice_) screen->tblDevice_->reloadData();
      },
      [screen](const WebService::Operation&, const NSError&) { screen->stopLoading(); });
}

void DeviceMngController::requestDelDevice(const Value& record, const NSIndexPath& indexPath) {
  if (!record.is_object()) return;
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(kNoNetworkToast);
    // The row is still showing its delete button; reloading brings it back to its normal look.
    if (tblDevice_) tblDevice_->reloadData();
    return;
  }
  startLoading();
  Value body = {{"device_id", Utility::noneNullString(record.value("device_id", Value()))},
                {"bmr_user_id", storedUserId()}};
  // The callback below also copies record and indexPath: the caller's reference may point into
  // arrDevice_, whose element can be gone when the answer arrives.
  auto screen = self();
  WebService::request_server(
      Bmr_Host() + "/api/bmr/del-device", body, "text",
      [screen, record, indexPath](const WebService::Operation& operation, const Data& answer) {
        screen->stopLoading();
        const Value envelope = envelopeOf(operation, answer);
        auto& list = *screen->arrDevice_;
        if (succeeded(envelope)) {
          // The record's own place now, should the list have changed while the request ran.
          std::size_t row = list.size();
          // The remembered row is tried first and used only if it still holds an equal record. If
          // a fresh list moved the record from row 2 to row 1, the check fails at 2 and the search
          // finds 1; if no equal record is left, row stays at list.size() and nothing is erased.
          if (indexPath.row() >= 0 && static_cast<std::size_t>(indexPath.row()) < list.size() &&
              list[indexPath.row()] == record) {
            row = static_cast<std::size_t>(indexPath.row());
          } else {
            for (std::size_t i = 0; i < list.size(); ++i) {
              if (list[i] == record) row = i;
            }
          }
          if (row < list.size() && screen->tblDevice_) {
            // UIKit compares row counts at endUpdates: a list of 3 must count 2 by then, so the
            // record is erased inside the block together with its row. Doing one without the other
            // would raise an inconsistency.
            screen->tblDevice_->beginUpdates();
            list.erase(row);
            screen->tblDevice_->deleteRowsAtIndexPaths({NSIndexPath::indexPathForRow(static_cast<NSInteger>(row), 0)},
                                                       UITableViewRowAnimationLeft);
            screen->tblDevice_->endUpdates();
          }
          if (isThisDevice(record)) {
            // The server ended this device's session with its record, and its key with it: signed
            // out here as a sign-out does (the log-off notice would only be refused now).
            ConsoleLog::write("this device was deleted: signed out");
            DeviceKey::forget();
            VTSessionManager::sharedInstance().logout();
          }
        } else if (envelope.is_object()) {
          screen->toast(Utility::noneNullString(envelope["message"]));
        }
        // Runs after success and refusal alike, which also closes the delete button left open by a
        // refused deletion.
        if (screen->tblDevice_) screen->tblDevice_->reloadData();
      },
      [screen](const WebService::Operation&, const NSError&) {
        screen->stopLoading();
        screen->toast(kDeleteFailed);
        if (screen->tblDevice_) screen->tblDevice_->reloadData();
      });
}

void DeviceMngController::modifyDeviceName(const std::string& name, const std::string& deviceId) {
  requestModifyDevice(name, deviceId);
}

void DeviceMngController::requestModifyDevice(const std::string& name, const std::string& deviceId) {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(kNoNetworkToast);
    return;
  }
  Value body = {{"device_name", name}, {"device_id", deviceId}};
  auto screen = self();
  WebService::request_server(
      Bmr_Host() + "/api/bmr/update-device", body, "text",
      [screen, name, deviceId](const WebService::Operation& operation, const Data& answer) {
        const Value envelope = envelopeOf(operation, answer);
        if (succeeded(envelope)) {
          screen->showDialogTipSuccess(kRenamed);
          // Patches the list in place instead of asking the server again. The record is found by
          // its id, not by a row number, since the list may have been replaced while the rename
          // screen was open; the search stops at the first match.
          for (auto& record : *screen->arrDevice_) {
            if (!record.is_object() || Utility::noneNullString(record.value("device_id", Value())) != deviceId)
              continue;
            record["device_name"] = name;
            break;
          }
          if (screen->tblDevice_) screen->tblDevice_->reloadData();
        } else if (envelope.is_object()) {
          screen->toast(Utility::noneNullString(envelope["message"]));
        }
      },
      [screen](const WebService::Operation&, const NSError&) {
        if (screen->tblDevice_) screen->tblDevice_->reloadData();
      });
}

// --- Table ----------------------------------------------------------------------------------------

NSInteger DeviceMngController::numberOfRowsInSection(UITableView&, NSInteger) {
  return static_cast<NSInteger>(arrDevice_->size());
}

std::shared_ptr<UITableViewCell> DeviceMngController::cellForRowAtIndexPath(UITableView& tableView,
                                                                            const NSIndexPath& indexPath) {
  auto cell = std::static_pointer_cast<DeviceMngCell>(
      tableView.dequeueReusableCellWithIdentifier(DeviceMngCell::kReuseIdentifier));
  cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
  const auto row = static_cast<std::size_t>(indexPath.row());
  // A row past the end becomes null here, and isThisDevice answers false for null, so the mark is
  // then hidden.
  const Value record = row < arrDevice_->size() ? (*arrDevice_)[row] : Value();
  if (record.is_object()) {
    cell->lblPhoneName()->setText(textOr(record, "device_name", kUnknown));
    cell->lblPhoneOs()->setText(textOr(record, "os_version", kUnknown));
  }
  // Set for both outcomes, because a reused cell may still show the mark from another row.
  cell->setThisDevice(isThisDevice(record));
  return cell;
}

void DeviceMngController::commitEditingStyle(UITableView&, UITableViewCellEditingStyle style,
                                             const NSIndexPath& indexPath) {
  if (style != UITableViewCellEditingStyleDelete) return;
  // The indexing below needs a row from 0 to size - 1: with 3 records, rows 0 to 2 pass.
  if (indexPath.row() < 0 || static_cast<std::size_t>(indexPath.row()) >= arrDevice_->size()) return;
  const Value& record = (*arrDevice_)[indexPath.row()];
  if (!isThisDevice(record)) {
    requestDelDevice(record, indexPath);
    return;
  }
  // Deleting the device in hand signs the user out of it: asked first.
  thisDeviceDeletion_ = std::make_unique<PendingDeletion>(PendingDeletion{record, indexPath});
  auto alert = UIAlertView::create("", kDeleteThisDeviceText, std::weak_ptr<UIAlertViewDelegate>(self()), "取消",
                                   {kDeleteThisDeviceButton});
  alert->setTag(kDeleteThisDeviceAlertTag);
  alert->show();
}

void DeviceMngController::alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) {
  if (alertView.tag() != kDeleteThisDeviceAlertTag) return;
  // Taken out of the member first, so the member is cleared whichever button was pressed, while
  // the record lives until this method returns, past the call that reads it.
  const std::unique_ptr<PendingDeletion> pending = std::move(thisDeviceDeletion_);
  // Button 0 is the cancel button, and 1 the delete button, the first of the other titles.
  if (pending && buttonIndex == 1) {
    requestDelDevice(pending->record, pending->indexPath);
    return;
  }
  // Kept: the row shows again without its delete button.
  if (tblDevice_) tblDevice_->reloadData();
}

CGFloat DeviceMngController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kRowHeight; }

CGFloat DeviceMngController::configHeaderView(const std::shared_ptr<UIView>& view) {
  if (arrDevice_->empty()) return kEmptyHeaderHeight;
  const UIFont font = UIFont::systemFontOfSize(14);
  const CGFloat width = UIScreen::mainScreen().bounds().size.width - 2 * kHeaderSide;
  // The width is fixed and the height left open, so the wrapped text decides it; ceil keeps a
  // fraction from clipping the last line. On a screen 320 wide the text gets 280; if it measures
  // 33.4 high, the header is 15 + 34 + 5 = 54.
  const CGFloat height =
      std::ceil(NSStringDrawing::sizeWithFont(kHeaderText, font, {width, std::numeric_limits<CGFloat>::max()},
                                              NSLineBreakByWordWrapping)
                    .height);
  if (view) {
    auto label = UILabel::create({{kHeaderSide, kHeaderTop}, {width, height}});
    label->setFont(font);
    label->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("666666")));
    label->setNumberOfLines(0);
    label->setBackgroundColor(UIColor::clearColor());
    label->setText(kHeaderText);
    view->addSubview(label);
  }
  return kHeaderTop + height + kHeaderBottom;
}

// Null asks for the measurement only; viewForHeaderInSection passes a real view and gets the label
// added. Sharing the calculation keeps the reserved height equal to the drawn one.
CGFloat DeviceMngController::heightForHeaderInSection(UITableView&, NSInteger) { return configHeaderView(nullptr); }

std::shared_ptr<UIView> DeviceMngController::viewForHeaderInSection(UITableView&, NSInteger) {
  auto header = UIView::create({{0, 0}, {UIScreen::mainScreen().bounds().size.width, kEmptyHeaderHeight}});
  // The height is known only after the text has been measured, so the frame given at creation is
  // provisional.
  const CGFloat height = configHeaderView(header);
  header->setFrame({{0, 0}, {UIScreen::mainScreen().bounds().size.width, height}});
  return header;
}

void DeviceMngController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  auto rename = ModifyDeviceViewController::create();
  // The new name comes back through modifyDeviceName, together with the id that tells which record
  // to change.
  rename->setDelegate_deviceName(std::weak_ptr<ModifyDeviceDelegate>(self()));
  const auto row = static_cast<std::size_t>(indexPath.row());
  const Value record = row < arrDevice_->size() ? (*arrDevice_)[row] : Value();
  if (record.is_object()) {
    rename->setDeviceName(Utility::noneNullString(record.value("device_name", Value())));
    rename->setDeviceId(Utility::noneNullString(record.value("device_id", Value())));
  }
  if (auto navigation = navigationController()) navigation->pushViewController(rename, true);
}
