/*
 * Draws a grouped table with one row per section: the notification permission, then two
 * server-held switches. Their confirmed values live in isDetail_ and isFree_; viewDidLoad asks for
 * the config and getMsgConfig fills them from a notification. A switch move travels from the cell
 * through switch_touchUpInside to requestSetMsgNotifyConfig, which changes them once the server
 * accepts. Reloading the table repaints the switches from these fields, which is also how a
 * refused or failed change is put back. Section numbers double as switch tags and as indexes of
 * the footer texts.
 */
#include "app/settings/MsgNoticeViewController.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/im/ImManager.h"
#include "app/settings/MsgNoticeCell.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"

namespace {
constexpr const char* kNoticeTitle = "新消息通知";
constexpr const char* kPermissionRow = "接收新消息通知";
constexpr const char* kAllowed = "已开启";
constexpr const char* kNotAllowed = "已关闭";
constexpr const char* kDetailRow = "通知显示消息详情";
constexpr const char* kFreeRow = "消息免打扰";
// Indexed by section number, so the order must follow the sections: 0 permission, 1 message
// details, 2 quiet hours.
constexpr const char* kFooters[] = {
    "如果你要关闭或开启岚拓澄帆的新消息通知，请在设备的“设置” - “通知中心”功能中，找到应用程序“岚拓澄帆”进行修改。",
    "若关闭，当收到岚拓澄帆消息时，通知提示将不显示发送人和内容摘要",
    "开启后，在22:00到8:00间，岚拓澄帆将不会推送消息",
};
constexpr CGFloat kNoticeRowHeight = 44;
constexpr CGFloat kFirstHeaderHeight = 10;
constexpr CGFloat kFirstFooterHeight = 70;
constexpr CGFloat kNoticeFooterHeight = 40;
constexpr CGFloat kFooterInset = 15;

std::function<bool()>& permissionSource() {
  // One static for the whole process, so a source that is set applies to every instance; an empty
  // function means none is set.
  static std::function<bool()> source;
  return source;
}

using ValueFields::isOne;
}  // namespace

bool MsgNoticeViewController::notificationsAllowed() {
  const auto& source = permissionSource();
  // Allowed when the user lets notifications do anything at all.
  return source ? source() : UIApplication::sharedApplication().currentUserNotificationSettings() != 0;
}

void MsgNoticeViewController::setNotificationPermissionSource(std::function<bool()> source) {
  permissionSource() = std::move(source);
}

MsgNoticeViewController::~MsgNoticeViewController() {
  // Takes back the registration made in viewDidLoad, so that no config notification is aimed at a
  // destroyed screen.
  NSNotificationCenter::defaultCenter().removeObserver(this);
  // The table is shared and may outlive the screen if something else holds it, so its links back
  // are cleared.
  if (tblMsgNotice_) {
    tblMsgNotice_->setDataSource({});
    tblMsgNotice_->setDelegate({});
  }
}

void MsgNoticeViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitleView(VTCustomUI::titleLabel(kNoticeTitle));
  auto self = std::static_pointer_cast<MsgNoticeViewController>(sharedController());
  // Registered ahead of the request at the end, so the listener is in place whenever the config is
  // posted.
  NSNotificationCenter::defaultCenter().addObserver(self, &MsgNoticeViewController::getMsgConfig,
                                                    kNotifyGetMsgConfig);
  tblMsgNotice_ = UITableView::create(view()->bounds(), UITableViewStyleGrouped);
  tblMsgNotice_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  // cellForRowAtIndexPath casts what it dequeues to MsgNoticeCell without a check, so both
  // identifiers must be registered with this factory.
  for (const char* identifier : {MsgNoticeCell::kStatusIdentifier, MsgNoticeCell::kSwitchIdentifier}) {
    tblMsgNotice_->registerCell(identifier, [](const std::string& id) { return MsgNoticeCell::create(id); });
  }
  tblMsgNotice_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
  tblMsgNotice_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
  view()->addSubview(tblMsgNotice_);
  Utility::requestGetMsgNotifyConfig(true, false);
}

void MsgNoticeViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  reload();  // the permission may have changed while away
}

void MsgNoticeViewController::reload() {
  if (tblMsgNotice_) tblMsgNotice_->reloadData();
}

void MsgNoticeViewController::getMsgConfig(const NSNotification& notification) {
  const Value* data = notification.objectAs<Value>();
  // A payload of another type or shape changes nothing, though the table is still redrawn. The
  // check also has to come before value(), which works on JSON objects only.
  if (data && data->is_object()) {
    // A list in place of the dictionary means the server holds nothing: the switches stay.
    const Value config = data->value("config", Value());
    if (config.is_object()) {
      // A missing key reads as null, and the fallback handed along is true here and 1 for
      // msg_freed.
      isDetail_ = Utility::boolWithObject(config.value("show_msg_detail", Value()), true);
      isFree_ = isOne(Utility::numberWithObject(config.value("msg_freed", Value()), 1));
    }
  }
  reload();
}

void MsgNoticeViewController::switch_touchUpInside(UISwitch& sender) {
  const std::string userId =
      Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId));
  // The switch has already moved on screen, but the fields stay as they are until the server
  // accepts. Turning details off sends show_msg_detail 0 and leaves msg_freed out of the body.
  const int state = sender.isOn() ? 1 : 0;
  Value body;
  if (sender.tag() == kDetailTag) {
    body = {{"bmr_user_id", userId}, {"show_msg_detail", state}};
  } else if (sender.tag() == kFreeTag) {
    body = {{"bmr_user_id", userId}, {"msg_freed", state}};
  } else {
    return;
  }
  requestSetMsgNotifyConfig(body, sender.tag());
}

void MsgNoticeViewController::requestSetMsgNotifyConfig(const Value& body, long type) {
  // The answer handler reads the option back out of the body with value(), which needs an object.
  if (!body.is_object()) return;
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(kNoNetworkToast);
    // Nothing was sent, so redrawing puts the switch back to the confirmed value.
    reload();
    return;
  }
  // An accepted change is stored and handed to IM even when the screen has gone meanwhile: the
  // server holds it now, and the device's push options must follow it.
  std::weak_ptr<MsgNoticeViewController> weakSelf =
      std::static_pointer_cast<MsgNoticeViewController>(sharedController());
  // The answer handler keeps its own copies of body and type, as the caller's body may be gone
  // when the answer arrives. The screen is held weakly, so a pending request does not keep it
  // alive.
  WebService::request_server(
      Bmr_Host() + "/api/bmr/set-message-notification-config", body, "text",
      [weakSelf, body, type](const WebService::Operation& operation, const Data& answer) {
        const std::string text(answer.begin(), answer.end());
        ConsoleLog::write(ConsoleLog::maskSecrets(text));
        const auto self = weakSelf.lock();
        // Acceptance takes all of these: HTTP status 200, success and code both 1, and a known
        // type. Anything else falls through to the reload, which shows the old value.
        if (operation && operation->statusCode() == 200) {
          const Value envelope = Utility::parseHttpResponse(text);
          if (isOne(envelope["success"]) && isOne(envelope["code"]) && (type == kDetailTag || type == kFreeTag)) {
            const bool detail = type == kDetailTag;
            // The new value is taken from the body that was sent, not from the answer: a body with
            // msg_freed 1 sets isFree_ to true and stores 1 under the free key.
            const Value number =
                Utility::numberWithObject(body.value(detail ? "show_msg_detail" : "msg_freed", Value()), 0);
            if (self) (detail ? self->isDetail_ : self->isFree_) = isOne(number);
            // Stored before configPush, so the push setup runs with the new value already in the
            // defaults.
            NSUserDefaults::standardUserDefaults().setObject(number, detail ? kUdMsgPushConfigDetail
                                                                            : kUdMsgPushConfigFree);
            ImManager::sharedInstance().configPush();
          }
        }
        if (self) self->reload();
      },
      [weakSelf](const WebService::Operation&, const NSError&) {
        if (const auto self = weakSelf.lock()) self->reload();
      });
}

NSInteger MsgNoticeViewController::numberOfSectionsInTableView(UITableView&) {
  // Without permission just section 0 remains, so the two switches cannot be reached.
  return notificationsAllowed() ? 3 : 1;
}

NSInteger MsgNoticeViewController::numberOfRowsInSection(UITableView&, NSInteger) { return 1; }

std::shared_ptr<UITableViewCell> MsgNoticeViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                const NSIndexPath& indexPath) {
  const NSInteger section = indexPath.section();
  if (section == 0) {
    auto cell = std::static_pointer_cast<MsgNoticeCell>(
        tableView.dequeueReusableCellWithIdentifier(MsgNoticeCell::kStatusIdentifier));
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    cell->lblTitle()->setText(kPermissionRow);
    cell->lblStatus()->setText(notificationsAllowed() ? kAllowed : kNotAllowed);
    return cell;
  }
  auto cell = std::static_pointer_cast<MsgNoticeCell>(
      tableView.dequeueReusableCellWithIdentifier(MsgNoticeCell::kSwitchIdentifier));
  cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
  cell->setDelegate_msgNotice(
      std::weak_ptr<MsgNoticeCellDelegate>(std::static_pointer_cast<MsgNoticeViewController>(sharedController())));
  // The section number becomes the tag that switch_touchUpInside tests, so sections 1 and 2 have
  // to match kDetailTag and kFreeTag.
  cell->st()->setTag(static_cast<long>(section));
  const bool detail = section == kDetailTag;
  cell->lblMsg()->setText(detail ? kDetailRow : kFreeRow);
  cell->st()->setOn(detail ? isDetail_ : isFree_);
  return cell;
}

CGFloat MsgNoticeViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kNoticeRowHeight; }

CGFloat MsgNoticeViewController::heightForHeaderInSection(UITableView&, NSInteger section) {
  return section == 0 ? kFirstHeaderHeight : 0;
}

CGFloat MsgNoticeViewController::heightForFooterInSection(UITableView&, NSInteger section) {
  return section == 0 ? kFirstFooterHeight : kNoticeFooterHeight;
}

std::shared_ptr<UIView> MsgNoticeViewController::viewForHeaderInSection(UITableView&, NSInteger section) {
  if (section != 0) return nullptr;
  return UIView::create({{0, 0}, {UIScreen::mainScreen().bounds().size.width, kFirstHeaderHeight}});
}

std::shared_ptr<UIView> MsgNoticeViewController::viewForFooterInSection(UITableView&, NSInteger section) {
  // kFooters has three entries; this bound keeps the index inside it.
  if (section < 0 || section > 2) return nullptr;
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  const CGFloat height = section == 0 ? kFirstFooterHeight : kNoticeFooterHeight;
  const std::string text = kFooters[section];
  const auto font = UIFont::systemFontOfSize(13);
  const CGFloat textWidth = width - 2 * kFooterInset;
  // Measured with the same font and width as the label, 290 points on a 320 wide screen, so that
  // the label's height suits the wrapped lines; 1000 is just a ceiling for that height.
  const CGSize needed = NSStringDrawing::sizeWithFont(text, font, {textWidth, 1000}, NSLineBreakByWordWrapping);
  auto footer = UIView::create({{0, 0}, {width, height}});
  footer->setBackgroundColor(UIColor::clearColor());
  auto label = UILabel::create({{kFooterInset, 0}, {textWidth, needed.height}});
  label->setBackgroundColor(UIColor::clearColor());
  label->setNumberOfLines(0);
  label->setFont(font);
  label->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("888888")));
  label->setText(text);
  footer->addSubview(label);
  return footer;
}

void MsgNoticeViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
}
