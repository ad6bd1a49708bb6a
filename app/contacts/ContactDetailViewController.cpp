/*
 * Shows one person's card and carries out its actions: chat, call, text, mail, friend mark and
 * saving to the phone book. A directory person first appears as a placeholder made from what the
 * caller knew; the server's answer then brings one record per enterprise, and the chosen one
 * becomes dicCurrentTenant_. buildRows turns that record into arrTbl_, a list of one-entry
 * dictionaries whose key decides both the cell and what a tap does. A phone-book person skips the
 * server and is shown from the local entry. The setters must run before the view loads, since
 * viewDidLoad picks the path and the first record from them.
 */
#include "app/contacts/ContactDetailViewController.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/contacts/ContactObjectManager.h"
#include "app/contacts/MyCollectionViewController.h"
#include "app/contacts/ProfileRequest.h"
#include "app/contacts/RecentContactsList.h"
#include "app/contacts/VTContactManager.h"
#include "app/contacts/VTDepartmentTableViewController.h"
#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/NSString_URLEncoding.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/SafeArea.h"
#include "app/core/ScreenRef.h"
#include "app/search/SearchHelper.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTSessionManager.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/im/ImManager.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/ImageCache.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"

namespace {

// These heights equal the starting heights of the cells, and the header and tab heights also place
// the watermark.
constexpr CGFloat kHeaderRow = 176;
constexpr CGFloat kTabRow = 50;
constexpr CGFloat kRow = 64;
constexpr CGFloat kSendBar = 49;
// Doubles as the way to recognize the tapped button in the action sheet, so the sheet and its
// handler have to share this constant.
constexpr const char* kSaveToPhoneBook = "保存到手机通讯录";
constexpr const char* kPhoneLabel = "手机";
constexpr const char* kEmailLabel = "邮箱";
constexpr const char* kEditorTitle = "添加手机联系人";
constexpr const char* kBookRefused = "请在iPhone的“设置－隐私－通讯录”选项中，允许岚拓澄帆访问你的通讯录。";
// Lets the alert handler tell the refused-access alert from others.
constexpr long kBookRefusedTag = 3;

// A comma expression run during static initialization: it registers both factories and leaves true
// as its value.
const bool detailStoryboardRegistered = (UIStoryboard::registerInitialViewController(
                                       ContactDetailViewController::kStoryboard,
                                       [] { return ContactDetailViewController::create(); }),
                                   // The cards the IM service opens from chats and pages.
                                   ImManager::setContactCardFactory([](const std::string& contactId, int openWay,
                                                                       const Value& topic) {
                                     // Filled before it is handed out, so viewDidLoad finds the
                                     // id, and sendMsg_click later finds the way the card was
                                     // opened and the topic to share.
                                     auto card = ContactDetailViewController::create();
                                     card->setContact_id(contactId);
                                     card->setOpenDetailWay(openWay);
                                     card->setTopic(topic);
                                     return std::static_pointer_cast<UIViewController>(card);
                                   }),
                                   true);

using ValueFields::text;
using ValueFields::isOne;

// An empty or malformed row yields an empty key, which the table methods treat like a phone row
// without content.
std::string firstKey(const Value& row) { return row.is_object() && !row.empty() ? row.begin().key() : std::string(); }

// The envelope of a 200 answer; null for any other status.
Value envelopeOf(const WebService::Operation& operation, const Data& answer) {
  // The answer goes to the log in masked form. A null result lets changeCollection stay silent on
  // a failed transfer and still show the server's own message on a refusal.
  const std::string textAnswer(answer.begin(), answer.end());
  ConsoleLog::write(ConsoleLog::maskSecrets(textAnswer));
  if (!operation || operation->statusCode() != 200) return Value();
  return Utility::parseHttpResponse(textAnswer);
}

bool succeeded(const Value& envelope) {
  return envelope.is_object() && isOne(envelope["success"]) && isOne(envelope["code"]);
}

}  // namespace

std::shared_ptr<ContactDetailViewController> ContactDetailViewController::create() {
  (void)detailStoryboardRegistered;
  // The card hands out weak pointers to itself, which works only when a shared_ptr owns it.
  return std::make_shared<ContactDetailViewController>();
}

// Falls back to a card made directly when the storyboard is missing or starts with another kind of
// screen.
std::shared_ptr<ContactDetailViewController> ContactDetailViewController::fromStoryboard() {
  auto storyboard = UIStoryboard::storyboardWithName(kStoryboard);
  auto screen = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
  auto card = std::dynamic_pointer_cast<ContactDetailViewController>(screen);
  return card ? card : create();
}

// Valid only while a shared_ptr owns the card, so it must not be used in the constructor or the
// destructor.
std::shared_ptr<ContactDetailViewController> ContactDetailViewController::self() {
  return std::static_pointer_cast<ContactDetailViewController>(shared_from_this());
}

ContactDetailViewController::~ContactDetailViewController() {
  // The table is null when the view was never loaded. Something else may still hold it, so it is
  // told to stop asking this card.
  if (tblDetail_) {
    tblDetail_->setDataSource({});
    tblDetail_->setDelegate({});
  }
}

// Stores a copy, so later changes to the caller's value do not reach the card. viewDidLoad
// replaces a missing person with an empty dictionary.
void ContactDetailViewController::setDic(const Value& person) { dic_ = std::make_unique<Value>(person); }
void ContactDetailViewController::setArrOrg(const Value& path) { arrOrg_ = std::make_unique<Value>(path); }
void ContactDetailViewController::setTopic(const Value& topic) { topic_ = std::make_unique<Value>(topic); }

std::string ContactDetailViewController::dialableNumber(const std::string& number) {
  // The main number only: an extension ("转", a pause "," or ";", "ext") glued on would make another,
  // valid-looking number.
  std::string main = number;
  // A lowercase copy finds "EXT" as well as "ext". It has the same length in bytes as the
  // original, so a position found in it also fits the original.
  std::string lower = number;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Both strings shrink at each cut, so the earliest mark decides whatever the order of this list.
  // "+86 10-1234 EXT 5" is cut to "+86 10-1234 " and ends as "+86101234".
  for (const char* mark : {"转", ",", ";", "ext"}) {
    const auto at = lower.find(mark);
    if (at != std::string::npos && at < main.size()) {
      main.resize(at);
      lower.resize(at);
    }
  }
  std::string kept;
  for (char c : main) {
    // Spaces, dashes and brackets fall away. Text without a digit or plus gives an empty result,
    // on which the callers open nothing.
    if ((c >= '0' && c <= '9') || c == '+') kept += c;
  }
  return kept;
}

// --- Loading ------------------------------------------------------------------------------------------

Value ContactDetailViewController::placeholderRecord() const {
  // Uses the key names that buildRows and the header cell read, so the card can be drawn before
  // the server answers. A sex of -1 hides the mark, and without arrOrg_ the single department path
  // is empty. Needs dic_ to be set, which viewDidLoad ensures.
  Value record = {{"name", text(*dic_, "name")},
                  {"avatar", text(*dic_, "avatar")},
                  {"sex", -1},
                  {"bmr_user_id", text(*dic_, "bmr_user_id")},
                  {"orgString", Value::array({arrOrg_ ? VTContactManager::getDepartmentName(*arrOrg_, true) : ""})}};
  if (!tid_.empty()) record["tenantId"] = tid_;
  // The path itself goes along with its display text, for the department screen that a tap on the
  // row opens.
  if (arrOrg_) record["org"] = *arrOrg_;
  return record;
}

void ContactDetailViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  // The methods below dereference these values without a null check, so they get empty containers
  // before anything else runs.
  if (!dic_) dic_ = std::make_unique<Value>(Value::object());
  dicData_ = std::make_unique<Value>(Value::object());
  arrTenants_ = std::make_unique<Value>(Value::array());
  arrTbl_ = std::make_unique<Value>(Value::array());
  navigationItem().setTitle("个人资料");
  tenantIndex_ = 0;
  auto me = self();

  tblDetail_ = UITableView::create(view()->bounds(), UITableViewStylePlain);
  // An empty footer stops a plain table from drawing separator lines below its last row.
  tblDetail_->setTableFooterView(UIView::create(CGRectZero));
  tblDetail_->setBackgroundColor(UIColor::clearColor());
  // The identifiers must be registered before the first dequeue. cellForRowAtIndexPath casts the
  // result to the matching type without checking it.
  tblDetail_->registerCell(BasicInfoCell::kReuseIdentifier, [](const std::string&) { return BasicInfoCell::create(); });
  tblDetail_->registerCell(CorpHeaderCell::kReuseIdentifier, [](const std::string&) { return CorpHeaderCell::create(); });
  tblDetail_->registerCell(ContactDetailCell::kReuseIdentifier,
                           [](const std::string&) { return ContactDetailCell::create(); });
  tblDetail_->registerCell(PhoneCell::kReuseIdentifier, [](const std::string&) { return PhoneCell::create(); });
  // Weak, as the card owns the table.
  tblDetail_->setDataSource(std::weak_ptr<UITableViewDataSource>(me));
  tblDetail_->setDelegate(std::weak_ptr<UITableViewDelegate>(me));
  view()->addSubview(tblDetail_);

  // Added after the table, so the button lies on top of it. Its frame and visibility are settled
  // in viewWillLayoutSubviews.
  btn_sendMsg_ = UIButton::buttonWithType(UIButtonTypeCustom);
  btn_sendMsg_->setTitle("发消息", UIControlStateNormal);
  btn_sendMsg_->setTitleColor(UIColor(0x24 / 255.0, 0x9b / 255.0, 1, 1), UIControlStateNormal);
  btn_sendMsg_->setBackgroundColor(UIColor::whiteColor());
  btn_sendMsg_->layer().setBorderWidth(0.5);
  btn_sendMsg_->layer().setBorderColor(UIColor(238 / 255.0, 238 / 255.0, 238 / 255.0, 1));
  btn_sendMsg_->addTarget(me, &ContactDetailViewController::sendMsg_click, UIControlEventTouchUpInside);
  view()->addSubview(btn_sendMsg_);

  // One's own card offers editing, another person's card the action sheet. This is decided once,
  // from the ids the caller set.
  navigationItem().setRightBarButtonItem(
      judgeCurrentUser()
          ? VTCustomUI::itemWithTitle("编辑", VTCustomUI::Action(me, &ContactDetailViewController::btnEdit_click))
          : VTCustomUI::itemWithTitle("更多", VTCustomUI::Action(me, &ContactDetailViewController::actionMoreClick)));

  if (isLocalContact_) {
    // As the book holds the person: nothing to ask the server.
    if (localObj_) isCollection_ = isExist_collection(localObj_->person_id);
    // Has to be set before setTableInfo, which dereferences it; without a book entry the caller's
    // dictionary is shown.
    dicCurrentTenant_ = std::make_unique<Value>(localObj_ ? localObj_->dic : *dic_);
    setTableInfo();
    return;
  }
  // The placeholder goes up before the request, so the card has content while waiting and keeps it
  // if the request fails.
  dicCurrentTenant_ = std::make_unique<Value>(placeholderRecord());
  setTableInfo();
  requestContactDetail();
  // The request has just been sent, so the viewWillAppear that follows must not send a second one.
  needReLoad_ = false;
}

// Recognizes the user's own card by either of two ids: the session's user id against contact_id_,
// or the stored account against the person's bmr_user_id. Each comparison first requires the
// user's own id to be filled; otherwise two empty ids would match and a stranger's card would
// offer editing.
bool ContactDetailViewController::judgeCurrentUser() const {
  const Value info = VTSessionManager::sharedInstance().loginUserInfo();
  const std::string ownId = text(info, "id");
  if (!ownId.empty() && ownId == contact_id_) return true;
  const std::string account = ProfileRequest::storedUserId();
  return !account.empty() && account == text(*dic_, "bmr_user_id");
}

void ContactDetailViewController::btnEdit_click() {
  // The profile may change while it is open, so the card fetches again on its return.
  // viewWillAppear leaves the flag set, so later appearances fetch too.
  needReLoad_ = true;
  openAddressbook_ = false;
  auto storyboard = UIStoryboard::storyboardWithName("MyInfoViewController");
  auto profile = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
  if (auto navigation = navigationController(); navigation && profile) navigation->pushViewController(profile, true);
}

// Asks for the person's details, decodes the answer apart from the card and then applies it
// through the screen reference. The data moves from envelope to dicData_ and arrTenants_, and
// selectTenantInfo redraws from there.
void ContactDetailViewController::requestContactDetail() {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(kNoNetworkToast);
    return;
  }
  // The id in the caller's dictionary wins over contact_id_, which is all there is when a chat
  // opened the card.
  std::string contact = text(*dic_, "id");
  if (contact.empty()) contact = contact_id_;
  Value body = {{"contact_user_id", contact}, {"user_bmr_user_id", ProfileRequest::storedUserId()}};
  // With a known organization the request also names it and the person's id within it.
  if (!org_id_.empty()) {
    body["org_id"] = org_id_;
    body["contact_org_user_id"] = text(*dic_, "org_user_id");
  }
  // The answer can arrive after the card has been left. update() runs its first function on a card
  // that is still there, and the optional second one when it is gone.
  const ScreenRef<ContactDetailViewController> card(self());
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-contact-detail", body, "text",
      [card, orgId = org_id_](const WebService::Operation& operation, const Data& answer) {
        // Other statuses end here without a message, and the placeholder stays.
        if (!operation || operation->statusCode() != 200) return;
        // Takes two steps: the first function turns the bytes into a value and does not touch the
        // card, the second puts the result on screen.
        VTContactManager::readAnswer(
            answer.size(),
            [operation, answer] {
              Value envelope = envelopeOf(operation, answer);
              // A refusal yields a value holding just the message. The second step tells success
              // from refusal by whether "tenants" is present.
              if (!succeeded(envelope)) return Value{{"message", envelope.value("message", Value())}};
              Value data = envelope.value("data", Value());
              // Details that are missing or no array become an empty list, so the steps after this
              // work on an array.
              const Value details = data.is_object() ? data.value("details", Value()) : Value();
              Value tenants = VTContactManager::getDepartmentInfo(details.is_array() ? details : Value::array());
              return Value{{"data", std::move(data)}, {"tenants", std::move(tenants)}};
            },
            [card, orgId](Value& read) {
              const auto tenantsFound = read.find("tenants");
              if (tenantsFound == read.end()) {
                card.update([&](ContactDetailViewController& shown) { shown.toast(read["message"]); });
                return;
              }
              // Moved out of the result once, because both functions below need it: the card
              // copies it, and the fallback reads it.
              Value tenants = std::move(*tenantsFound);
              card.update(
                  [&](ContactDetailViewController& shown) {
                    *shown.dicData_ = std::move(read["data"]);
                    *shown.arrTenants_ = tenants;
                    // Runs after both fields are stored, since it chooses from arrTenants_.
                    shown.selectTenantInfo();
                  },
                  // The IM user directory still learns the person, so chats can name them.
                  [&] {
                    // No tab was chosen on a card that is gone, so the search falls back to the
                    // first enterprise. The emptiness check matters because tenantIndexFor returns
                    // 0 for an empty list as well.
                    if (!tenants.empty()) saveImUserOf(tenants[tenantIndexFor(tenants, orgId, 0)]);
                  });
            });
      },
      [](const WebService::Operation&, const NSError&) {});
}

// Picks the enterprise to show. A record whose org_id equals orgId wins over the earlier choice;
// otherwise the current index is kept while it still fits. With two records and no match, 1 stays
// 1, while 3 and -1 become 0. Callers must rule out an empty list first.
std::size_t ContactDetailViewController::tenantIndexFor(const Value& tenants, const std::string& orgId, long current) {
  for (std::size_t i = 0; i < tenants.size(); ++i) {
    if (tenants[i].is_object() && text(tenants[i], "org_id") == orgId) return i;
  }
  // A reload may bring fewer enterprises than the one chosen before.
  return current < 0 || static_cast<std::size_t>(current) >= tenants.size() ? 0 : static_cast<std::size_t>(current);
}

void ContactDetailViewController::saveImUserOf(const Value& record) {
  // A record without an "im" dictionary is skipped, so the placeholder, which has none, does not
  // reach the IM directory.
  const Value im = record.is_object() ? record.value("im", Value()) : Value();
  if (!im.is_object()) return;
  Utility::saveUserForIM(Value{{"name", text(record, "name")},
                               {"avatar", text(record, "avatar")},
                               {"imUserId", text(im, "im_user_id")},
                               {"userId", text(record, "id")}});
}

void ContactDetailViewController::selectTenantInfo() {
  // Without enterprises the placeholder stays on screen.
  if (arrTenants_->empty()) return;
  // Kept as the selected tab, and the starting point when a later answer is applied.
  tenantIndex_ = static_cast<long>(tenantIndexFor(*arrTenants_, org_id_, tenantIndex_));
  *dicCurrentTenant_ = (*arrTenants_)[static_cast<std::size_t>(tenantIndex_)];
  if (dicCurrentTenant_->is_object()) {
    // The server's mark replaces the local one, so the star and the wording in the action sheet
    // follow the latest answer.
    isCollection_ = Utility::boolWithObject(dicCurrentTenant_->value("is_favorite", Value()), false);
  }
  setTableInfo();
}

// Turns the current record into rows in the order name, phone, mail, job title, departments. Empty
// fields give no row: a record with a name and an empty post yields the name row alone. The list
// is built aside and moved into arrTbl_ at the end.
void ContactDetailViewController::buildRows() {
  const Value& record = *dicCurrentTenant_;
  Value rows = Value::array();
  if (const std::string name = text(record, "name"); !name.empty()) rows.push_back({{"name", name}});
  if (isLocalContact_) {
    // Every number of the entry under the book's own label.
    if (localObj_ && localObj_->phones.is_array()) {
      for (const Value& phone : localObj_->phones) rows.push_back(phone);
    }
  } else if (const std::string phone = text(record, "phone"); !phone.empty()) {
    // A number that does not decipher is not shown as something else.
    const std::string deciphered = NSString_VTCategory::aesDecry(phone);
    // The key "phone" gives the row its standard caption and shows the message button.
    if (!deciphered.empty()) rows.push_back({{"phone", deciphered}});
  }
  if (const std::string email = text(record, "email"); !email.empty()) rows.push_back({{"email", email}});
  if (const std::string post = text(record, "post"); !post.empty()) rows.push_back({{"post", post}});
  // One row per department path. didSelectRowAtIndexPath counts these rows to find the matching
  // entry in "org", so both lists must keep the same order.
  const Value paths = record.is_object() ? record.value("orgString", Value()) : Value();
  if (paths.is_array()) {
    for (const Value& path : paths) rows.push_back({{"org", Utility::noneNullString(path)}});
  }
  *arrTbl_ = std::move(rows);
}

void ContactDetailViewController::setTableInfo() {
  // Comes first, because the table methods and the watermark both read arrTbl_.
  buildRows();
  if (tblDetail_) tblDetail_->reloadData();
  // Whether the send button shows depends on the current record, so a new record needs a new
  // layout pass.
  view()->setNeedsLayout();
  saveImUserOf(*dicCurrentTenant_);
  // Needs the fresh rows, as the watermark's length follows from them.
  addBgLayerForWatermark();
}

void ContactDetailViewController::viewWillLayoutSubviews() {
  VTViewController::viewWillLayoutSubviews();
  const CGRect bounds = view()->bounds();
  const bool imOn = NSUserDefaults::standardUserDefaults().boolForKey(ImManager::kImEnableKey);
  // Compares the account of the record on screen, so a person's own card has no send button even
  // when messaging is on.
  const bool own = !ProfileRequest::storedUserId().empty() && text(*dicCurrentTenant_, "bmr_user_id") == ProfileRequest::storedUserId();
  const bool showSend = imOn && !own && !isLocalContact_;
  btn_sendMsg_->setHidden(!showSend);
  // A hidden bar takes no space from the list.
  const CGFloat bar = showSend ? kSendBar : 0;
  // The bar and the list end above the home indicator.
  const CGFloat bottom = bounds.size.height - SafeArea::homeBandIn(*view());
  // With a view 800 high and a home band of 34, the list's limit is 766: the button spans 717 to
  // 766, and the table is 717 high, or 766 without the button.
  btn_sendMsg_->setFrame(CGRectMake(0, bottom - kSendBar, bounds.size.width, kSendBar));
  const CGRect table = CGRectMake(0, 0, bounds.size.width, bottom - bar);
  // Compared before the new frame is set, since afterwards the old size is gone.
  const bool resized = tblDetail_->frame().size.height != table.size.height ||
                       tblDetail_->frame().size.width != table.size.width;
  tblDetail_->setFrame(table);
  // Drawing the watermark images is costly, so a layout pass that keeps the size leaves them
  // alone.
  if (resized) addBgLayerForWatermark();
}

void ContactDetailViewController::addBgLayerForWatermark() {
  // The watermark guards the enterprise's data; a phone-book person is the user's own.
  if (!tblDetail_ || isLocalContact_) return;
  // Before the first layout the table may have no size, and the height is a divisor below.
  const CGFloat height = tblDetail_->frame().size.height;
  const CGFloat width = tblDetail_->frame().size.width;
  if (height <= 0 || width <= 0) return;
  CGFloat total = 0;
  NSAttributeDictionary attributes;
  attributes.font = UIFont::systemFontOfSize(16);
  // The screen less 20 points on each side, matching the margins of the value label.
  const CGFloat textWidth = UIScreen::mainScreen().bounds().size.width - 40;
  for (const Value& row : *arrTbl_) {
    if (firstKey(row) == "org") {
      const CGFloat textHeight =
          NSStringDrawing::boundingRectWithSize(text(row, "org"), CGSizeMake(textWidth, kNSStringDrawingUnlimited),
                                                NSStringDrawingUsesLineFragmentOrigin, attributes)
              .size.height;
      // Text up to 21 high counts as one line and adds 60; a taller path adds its height and 39,
      // so text 40 high adds 79.
      total += textHeight <= 21 ? 60 : textHeight + 39;
    } else {
      total += 60;
    }
  }
  // How many table-high sheets cover the estimated content. With rows adding up to 900 and a table
  // 700 high, (900 - 176 + 50) / 700 cuts to 1, plus 1 makes 2 sheets. At least one is kept, since
  // a short list can make the quotient negative.
  const int layers = std::max(1, static_cast<int>((total - kHeaderRow + kTabRow) / height) + 1);
  // Negative when the sheets reach past the content. In the same example it is 900 - 1400 = -500,
  // so the last sheet is 200 high and the two cover exactly 900.
  const CGFloat rest = total - layers * height;

  // Each run replaces the layers of the one before, so they never pile up.
  for (const auto& layer : watermarkLayers_) layer->removeFromSuperlayer();
  watermarkLayers_.clear();
  // The full-height sheet is kept between runs and drawn again when the table's width or height
  // has changed.
  if (!watermarkImg_ || watermarkWidth_ != width || watermarkImg_->size().height != height) {
    watermarkImg_ = Utility::watermarkImage(Utility::getWhiteImageBySize(CGSizeMake(width, height)), 16);
    watermarkWidth_ = width;
  }
  for (int i = 0; i < layers; ++i) {
    const bool last = i == layers - 1;
    // The lower limit of 1 covers an empty list, where height and rest cancel out.
    const CGFloat layerHeight = last ? std::max<CGFloat>(1, height + rest) : height;
    // The last sheet gets an image of its own size, because a layer stretches its contents to its
    // bounds and the marks would be distorted.
    auto image = last ? Utility::watermarkImage(Utility::getWhiteImageBySize(CGSizeMake(width, layerHeight)), 16)
                      : watermarkImg_;
    auto layer = CALayer::create();
    layer->setAnchorPoint({0, 0});
    // Below the rows, which are made transparent for a directory person so that the marks show
    // through.
    layer->setZPosition(-1);
    // The first sheet starts at 226, under header and tabs, and the next ones follow at steps of
    // the table height.
    layer->setFrame(CGRectMake(0, kHeaderRow + kTabRow + i * height, width, layerHeight));
    layer->setContents(image);
    // Added to the table's own layer, so the marks scroll along with the rows.
    tblDetail_->layer().addSublayer(layer);
    watermarkLayers_.push_back(layer);
  }
}

void ContactDetailViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  // True after the profile screen was opened from here; the first appearance is covered by the
  // request in viewDidLoad.
  if (needReLoad_) requestContactDetail();
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
}

void ContactDetailViewController::viewWillDisappear(bool animated) {
  VTViewController::viewWillDisappear(animated);
  // A card opened from search leaves the navigation bar as it is when it goes away, unless the
  // phone-book editor is opening, which needs the bar.
  if (isSearch_ && !openAddressbook_) return;
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
}

// --- Table --------------------------------------------------------------------------------------------

NSInteger ContactDetailViewController::numberOfSectionsInTableView(UITableView&) { return 2; }

// Section 0 is the header. Section 1 has the tab row followed by the rows of arrTbl_, so three
// entries make four rows; with no entries the tab row is dropped too.
NSInteger ContactDetailViewController::numberOfRowsInSection(UITableView&, NSInteger section) {
  if (section == 0) return 1;
  return arrTbl_->empty() ? 0 : static_cast<NSInteger>(arrTbl_->size() + 1);
}

// Fixed heights, whatever the length of the text in a row.
CGFloat ContactDetailViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (indexPath.section() == 0) return kHeaderRow;
  return indexPath.row() == 0 ? kTabRow : kRow;
}

std::shared_ptr<UITableViewCell> ContactDetailViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                    const NSIndexPath& indexPath) {
  // An inset as wide as the screen pushes the separator line out of sight.
  const UIEdgeInsets noLine = UIEdgeInsetsMake(0, UIScreen::mainScreen().bounds().size.width, 0, 0);
  if (indexPath.section() == 0) {
    auto cell = std::static_pointer_cast<BasicInfoCell>(tableView.dequeueReusableCellWithIdentifier(BasicInfoCell::kReuseIdentifier));
    cell->setData(*dicCurrentTenant_, isCollection_);
    cell->setSeparatorInset(noLine);
    return cell;
  }
  if (indexPath.row() == 0) {
    auto cell = std::static_pointer_cast<CorpHeaderCell>(tableView.dequeueReusableCellWithIdentifier(CorpHeaderCell::kReuseIdentifier));
    // Set on each fill, since a dequeued cell may be new and have no delegate yet.
    cell->setDelegate(std::weak_ptr<CorpHeaderCellDelegate>(self()));
    cell->setSeparatorInset(noLine);
    cell->setBackgroundColor(UIColor::clearColor());
    cell->setScollViewData(isLocalContact_, *arrTenants_, tenantIndex_);
    return cell;
  }
  // The tab row comes first, so row 1 shows entry 0. An index past the end gives an empty
  // dictionary, which PhoneCell's setData ignores.
  const auto index = static_cast<std::size_t>(indexPath.row() - 1);
  const Value row = index < arrTbl_->size() ? (*arrTbl_)[index] : Value::object();
  const std::string key = firstKey(row);
  std::shared_ptr<UITableViewCell> cell;
  // These four keys have a plain text cell. Everything else counts as a phone number, because
  // phone-book labels are free text and cannot be listed.
  if (key == "name" || key == "post" || key == "org" || key == "email") {
    auto detail = std::static_pointer_cast<ContactDetailCell>(
        tableView.dequeueReusableCellWithIdentifier(ContactDetailCell::kReuseIdentifier));
    // Passing false puts the arrow on department rows, which open the department screen.
    detail->setData(row, false);
    cell = detail;
  } else {
    auto phone = std::static_pointer_cast<PhoneCell>(tableView.dequeueReusableCellWithIdentifier(PhoneCell::kReuseIdentifier));
    phone->setDelegate(std::weak_ptr<PhoneCellDelegate>(self()));
    phone->setData(row);
    cell = phone;
  }
  // The watermark shows through a directory person's rows.
  if (!isLocalContact_) {
    // Both backgrounds have to be clear, since either one would cover the marks.
    cell->setBackgroundColor(UIColor::clearColor());
    cell->contentView()->setBackgroundColor(UIColor::clearColor());
  }
  return cell;
}

void ContactDetailViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  // Neither the header nor the tab row has an action of its own here.
  if (indexPath.section() == 0 || indexPath.row() == 0) return;
  const auto index = static_cast<std::size_t>(indexPath.row() - 1);
  if (index >= arrTbl_->size()) return;
  const Value row = (*arrTbl_)[index];
  const std::string key = firstKey(row);
  if (key == "org") {
    // Tells viewWillDisappear that it is not the phone-book editor that takes over.
    openAddressbook_ = false;
    // The department row's place among the department rows picks the path.
    std::size_t position = 0;
    // Counts the department rows above the tapped one. With the rows name, phone, org A and org B,
    // a tap on B gives position 1 and so paths[1].
    for (std::size_t i = 0; i < arrTbl_->size(); ++i) {
      if ((*arrTbl_)[i] == row) break;
      if (firstKey((*arrTbl_)[i]) == "org") ++position;
    }
    auto department = VTDepartmentTableViewController::create();
    department->setOrg_id(text(*dicCurrentTenant_, "org_id"));
    department->setTenantid(text(*dicCurrentTenant_, "tenant_id"));
    const Value paths = dicCurrentTenant_->is_object() ? dicCurrentTenant_->value("org", Value()) : Value();
    // Without a matching path the department screen still opens, just without one set.
    if (paths.is_array() && position < paths.size() && paths[position].is_array()) {
      department->setOrgArray(paths[position]);
    }
    department->setNeedShowNavBar(true);
    department->setHidesBottomBarWhenPushed(true);
    if (auto navigation = navigationController()) navigation->pushViewController(department, true);
  } else if (key == "email") {
    sendMail(text(row, "email"));
  } else if (key != "name" && key != "post") {
    // The key is the caption, so it also finds the number, be it "phone" or a phone-book label.
    callPhone(text(row, key.c_str()));
  }
}

void ContactDetailViewController::actionTenantChange(UIButton& button) {
  if (arrTenants_->empty()) return;
  // Undoes the offset CorpHeaderCell adds to its tabs: tag 1001 is index 2.
  const long index = button.tag() - 999;
  // A tab of an enterprise list that has since changed shows nothing else.
  if (index < 0 || static_cast<std::size_t>(index) >= arrTenants_->size()) return;
  // Kept so that the rebuilt tab row marks the new choice and a later answer can return to it.
  tenantIndex_ = index;
  const Value& chosen = (*arrTenants_)[static_cast<std::size_t>(index)];
  *dicCurrentTenant_ = chosen.is_object() ? chosen : Value::object();
  setTableInfo();
}

// --- Actions ------------------------------------------------------------------------------------------

void ContactDetailViewController::addFavoritePeople() {
  // Runs at the start of the message, call, text and mail actions, before the number or address is
  // checked, so it also takes effect when nothing can be dialed. A phone-book person is passed on
  // by notification, a directory person by a server request.
  if (isLocalContact_) {
    if (localObj_) NSNotificationCenter::defaultCenter().postNotificationName(kNotifyAddFavoriteLocal, localObj_);
    return;
  }
  SearchHelper::requestAddFavoritePeople(self(), *dicCurrentTenant_);
}

void ContactDetailViewController::sendMsg_click() {
  addFavoritePeople();
  Utility::saveEvens("20000_03_06", Value(), 0, 0, 0);
  // Without an "im" dictionary the id stays empty, and the cases below still run.
  const Value im = dicCurrentTenant_->is_object() ? dicCurrentTenant_->value("im", Value()) : Value();
  const std::string imId = im.is_object() ? text(im, "im_user_id") : std::string();
  auto navigation = navigationController();
  // How the card was opened decides the way to the chat: 300 steps back one screen, 301 returns to
  // the root and announces the id, 302 returns to the main container and has it open the chat.
  // Other values open a chat from this card.
  switch (openDetailWay_) {
    case 300:
      if (navigation) navigation->popViewControllerAnimated(true);
      return;
    case 301:
      // The stack is cut down without animation before the notification goes out, so its receivers
      // start from the root screen.
      if (navigation) navigation->popToRootViewControllerAnimated(false);
      NSNotificationCenter::defaultCenter().postNotificationName("NOTIFY_IM_CHAT_BY_AVATAR_CLICK", imId);
      return;
    case 302: {
      // When the main screen is missing or of another type, nothing is popped or opened.
      auto container = std::dynamic_pointer_cast<MainViewController>(ImManager::sharedInstance().mainVC());
      if (!container) return;
      if (navigation) navigation->popToViewController(container, false);
      container->openChatByImId(imId);
      return;
    }
    default:
      // A page's topic goes first as a share card, once, whether or not it can be sent.
      if (topic_ && topic_->is_object()) {
        if (!text(*topic_, "title").empty() && !text(*topic_, "openUrl").empty()) {
          ImManager::sharedInstance().sendImageTextMsg(*topic_, imId, nullptr, "");
        }
      }
      // Dropped after the first tap, so a second one does not share the page again.
      topic_.reset();
      ImManager::sharedInstance().openChat(self(), text(*dicCurrentTenant_, "name"), imId, 0, -1, Value());
  }
}

void ContactDetailViewController::callPhone(const std::string& number) {
  addFavoritePeople();
  // The number may still hold separators or an extension, as it comes straight from the row.
  const std::string dial = dialableNumber(number);
  if (dial.empty()) return;
  // The telprompt scheme has the system ask before it dials. Only digits and plus signs are left
  // to go into the address.
  UIApplication::sharedApplication().openURL("telprompt:" + dial);
}

void ContactDetailViewController::actionCall(const std::string& number) { callPhone(number); }

void ContactDetailViewController::actionSendMsg(const std::string& number) {
  addFavoritePeople();
  const std::string dial = dialableNumber(number);
  if (dial.empty()) return;
  // Cleaned the same way as for a call, so the address holds nothing but digits and plus signs.
  UIApplication::sharedApplication().openURL("sms:" + dial);
}

void ContactDetailViewController::sendMail(const std::string& address) {
  addFavoritePeople();
  // The desktop's mail handler is the composer here: without one the user is asked to set mail up.
  auto& application = UIApplication::sharedApplication();
  // Checked first, because the hint about setting up mail has to replace the attempt to write.
  if (!application.canOpenURL("mailto:")) {
    toast(Value("请设置邮件账户！"));
    application.openURL("mailto://");
    return;
  }
  // Escaped whole: the address is the only recipient, never headers or a body.
  application.openURL("mailto:" + NSString_URLEncoding::URLEncodedString(address));
}

void ContactDetailViewController::actionMoreClick() {
  const std::string friendButton = isCollection_ ? "取消我的好友" : "添加到我的好友";
  std::vector<std::string> buttons;
  // A phone-book person is already in the book, so the sheet then has the friend button alone.
  if (!isLocalContact_) buttons.push_back(kSaveToPhoneBook);
  buttons.push_back(friendButton);
  auto sheet = UIActionSheet::create("", std::weak_ptr<UIActionSheetDelegate>(self()), "取消", "", buttons);
  // The tag tells this sheet from the one about new or existing contacts, as both report to the
  // same method.
  sheet->setTag(1);
  sheet->showInView(view());
}

void ContactDetailViewController::actionSheetClickedButtonAtIndex(UIActionSheet& sheet, NSInteger index) {
  if (index == sheet.cancelButtonIndex()) return;
  if (sheet.tag() == 1) {
    // Compared by title, not by index: the friend button's place depends on whether the save
    // button is there.
    if (sheet.buttonTitleAtIndex(index) == kSaveToPhoneBook) {
      auto save = UIActionSheet::create("", std::weak_ptr<UIActionSheetDelegate>(self()), "取消", "",
                                        {"增加新联系人", "添加到现有联系人"});
      // The second question comes back to this method with tag 2 and passes on to
      // saveContactToAddressBook.
      save->setTag(2);
      save->showInView(view());
    } else if (isLocalContact_) {
      // Once the sheet has gone: its tip belongs on the application's window, not the sheet's.
      const std::weak_ptr<ContactDetailViewController> weak = self();
      dispatch_async_main([weak] {
        if (auto card = weak.lock()) card->changeLocalCollection();
      });
    } else if (isCollection_) {
      requestRemoveCollection();
    } else {
      requestAddCollection();
    }
    return;
  }
  // Relative to the first choice, so 0 means a new contact and 1 an existing one, wherever the
  // sheet counts its cancel button.
  saveContactToAddressBook(static_cast<int>(index - sheet.firstOtherButtonIndex()));
}

void ContactDetailViewController::changeLocalCollection() {
  // The friend mark of a phone-book person is kept under its person_id without asking the server,
  // so without an entry there is nothing to change.
  if (!localObj_) return;
  if (isCollection_) {
    delete_collection(localObj_->person_id);
    isCollection_ = false;
  } else {
    save_collection(localObj_->person_id, getCurrentTime());
    isCollection_ = true;
  }
  // Redraws the header, where the star follows isCollection_.
  if (tblDetail_) tblDetail_->reloadData();
  showDialogTipSuccess(isCollection_ ? "设置成功" : "取消成功");
  // Sent after the stored mark has changed, so a listener that reads it again finds the new state.
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyHandleCollectionLocal);
}

// --- Saving to the phone book -------------------------------------------------------------------------

ABPerson ContactDetailViewController::convertContact() const {
  // Builds a phone-book entry from the enterprise record on screen. It serves both ways of saving:
  // as it is for a new contact, or as the source of additions to an existing one.
  const Value& record = *dicCurrentTenant_;
  ABPerson person;
  // A number that does not decipher is left out rather than stored as cipher text.
  if (const std::string number = NSString_VTCategory::aesDecry(text(record, "phone")); !number.empty()) {
    person.phones.emplace_back(kPhoneLabel, number);
  }
  person.emails.push_back(text(record, "email"));  // the field is offered even when empty
  person.firstName = text(record, "name");
  person.organization = text(record, "tenant_name");
  if (const std::string avatar = text(record, "avatar"); !avatar.empty()) {
    // A phone book shows a person's picture at most on the whole screen.
    const CGSize screen = UIImageView_WebCache::drawnPixels(CGSizeZero);
    // Looks in the disk cache and does not download, so a picture that is not cached is left out.
    if (auto picture = ImageCache::sharedImageCache().imageFromDiskCacheForKey(avatar, screen)) {
      const Data png = UIImagePNGRepresentation(picture);
      person.imageData.assign(png.begin(), png.end());
      // An encoding that yields no bytes counts as no picture, which the merge below relies on.
      person.hasImage = !png.empty();
    }
  }
  return person;
}

void ContactDetailViewController::saveContactToAddressBook(int index) {
  // Accepts the two choices of the second sheet, 0 for a new contact and 1 for an existing one.
  if (index != 0 && index != 1) return;
  // The closures hold the book, so it lives until the user has answered, while the card is held
  // weakly and may be closed in the meantime.
  auto book = ABAddressBook::create();
  const std::weak_ptr<ContactDetailViewController> weak = self();
  // The answer comes on a worker thread; the card goes on when it is back on the main queue instead
  // of holding the main thread while the user decides.
  book->requestAccess([weak, book, index](bool granted) {
    dispatch_async_main([weak, book, index, granted] {
      auto card = weak.lock();
      if (!card) return;
      ContactObjectManager::sharedInstance().getLocalContactArray();
      if (!granted) {
        // The second button leads to the system settings by way of alertViewClickedButtonAtIndex,
        // which looks for this tag.
        auto alert = UIAlertView::create(kBookRefused, "", std::weak_ptr<UIAlertViewDelegate>(card), "好的", {"设置"});
        alert->setTag(kBookRefusedTag);
        alert->show();
        return;
      }
      if (index == 0) {
        // A new contact goes straight to the editor with the book that was granted access.
        card->showPersonEditor(book, card->convertContact());
      } else {
        // An existing contact is chosen first; the work goes on in
        // peoplePickerNavigationControllerDidSelectPerson.
        card->presentViewController(
            ABPeoplePickerNavigationController::create(std::weak_ptr<ABPeoplePickerNavigationControllerDelegate>(card)),
            true);
      }
    });
  });
}

void ContactDetailViewController::showPersonEditor(const std::shared_ptr<ABAddressBook>& book, const ABPerson& person) {
  auto navigation = navigationController();
  if (!navigation) return;
  // Set before the push, because the push triggers viewWillDisappear, which reads it to decide
  // about the navigation bar.
  openAddressbook_ = true;
  auto editor = ABNewPersonViewController::create();
  editor->setTitle(kEditorTitle);
  editor->setAddressBook(book);
  // The editor shows these values for the user to confirm; nothing is saved at this point.
  editor->setDisplayedPerson(person);
  editor->setNewPersonViewDelegate(std::weak_ptr<ABNewPersonViewControllerDelegate>(self()));
  navigation->pushViewController(editor, true);
}

void ContactDetailViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) {
  // Just the settings button of the refused-access alert gets through.
  if (alertView.tag() != kBookRefusedTag || buttonIndex == alertView.cancelButtonIndex()) return;
  UIApplication& application = UIApplication::sharedApplication();
  if (application.canOpenURL(UIApplicationOpenSettingsURLString)) application.openURL(UIApplicationOpenSettingsURLString);
}

void ContactDetailViewController::newPersonViewControllerDidCompleteWithNewPerson(ABNewPersonViewController&,
                                                                                const ABPerson* person) {
  // A null person means the user cancelled, so no success tip is shown, but the editor is closed
  // in both cases.
  if (person) showDialogTipSuccess("保存成功");
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void ContactDetailViewController::peoplePickerNavigationControllerDidCancel(ABPeoplePickerNavigationController&) {
  dismissViewControllerAnimated(true);
}

void ContactDetailViewController::peoplePickerNavigationControllerDidSelectPerson(ABPeoplePickerNavigationController&,
                                                                                 const ABPerson& chosen) {
  const std::weak_ptr<ContactDetailViewController> weak = self();
  // The merge and the editor wait until the picker has gone, since the editor is pushed onto the
  // navigation stack beneath it. The chosen person is copied into the closure.
  dismissViewControllerAnimated(true, [weak, chosen] {
    auto card = weak.lock();
    if (!card) return;
    const ABPerson shown = card->convertContact();
    // Starts from the chosen contact, so fields the card knows nothing about survive.
    ABPerson merged = chosen;
    // What the contact has stays; the card adds its number and address, and fills what is missing.
    for (const auto& phone : shown.phones) merged.phones.push_back(phone);
    for (const std::string& email : shown.emails) {
      // convertContact adds a mail entry even when the person has none, and an empty one would
      // only clutter an existing contact.
      if (!email.empty()) merged.emails.push_back(email);
    }
    // A contact that already has a first name keeps it; the card's name fills in just where there
    // is none. Organization and picture follow the same rule.
    if (merged.firstName.empty()) merged.firstName = shown.firstName;
    if (merged.organization.empty()) merged.organization = shown.organization;
    if (!merged.hasImage && shown.hasImage) {
      merged.imageData = shown.imageData;
      merged.hasImage = true;
    }
    card->showPersonEditor(ABAddressBook::create(), merged);
    if (card->isSearch_) {
      if (auto navigation = card->navigationController()) navigation->setNavigationBarHidden(false, true);
    }
  });
}

// Marks or unmarks the person as a friend on the server. The star is not touched until the server
// accepts, so a failed request leaves the card as it was.
void ContactDetailViewController::changeCollection(bool add) {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(kNoNetworkToast);
    return;
  }
  // The loading indicator is shown for adding alone, so both answer paths below stop it under the
  // same condition.
  if (add) startLoading();
  // Both ids come from the enterprise record on screen, so the mark belongs to the person within
  // that enterprise.
  const Value body = {{"bmr_user_id", ProfileRequest::storedUserId()},
                      {"favorite_user_id", text(*dicCurrentTenant_, "id")},
                      {"type", "2"},
                      {"org_id", text(*dicCurrentTenant_, "org_id")}};
  const ScreenRef<ContactDetailViewController> card(self());
  WebService::request_server(
      Bmr_Host() + (add ? "/api/bmr/add-favorite-people" : "/api/bmr/remove-favorite-people"), body, "text",
      [card, add](const WebService::Operation& operation, const Data& answer) {
        // Comes before the early returns, so the indicator goes away whatever the answer says.
        if (add) card.update([](ContactDetailViewController& shown) { shown.stopLoading(); });
        const Value envelope = envelopeOf(operation, answer);
        // A failed status ends without a message; a refusal by the server is shown in its own
        // words below.
        if (envelope.is_null()) return;
        if (!succeeded(envelope)) {
          card.update([&](ContactDetailViewController& shown) { shown.toast(envelope.value("message", Value())); });
          return;
        }
        // My friends and the tip follow the server even when the card has been left.
        NSNotificationCenter::defaultCenter().postNotificationName("collection_handle");
        card.update([add](ContactDetailViewController& shown) {
          // Updates the flag and then the table, as the header cell reads the flag while it is
          // being filled.
          shown.isCollection_ = add;
          if (shown.tblDetail_) shown.tblDetail_->reloadData();
        });
        VTViewController::showDialogTipSuccess(add ? "设置成功" : "取消成功");
      },
      [card, add](const WebService::Operation&, const NSError&) {
        // A request that fails altogether stops the indicator and changes nothing else.
        if (add) card.update([](ContactDetailViewController& shown) { shown.stopLoading(); });
      });
}

void ContactDetailViewController::requestAddCollection() { changeCollection(true); }
void ContactDetailViewController::requestRemoveCollection() { changeCollection(false); }
