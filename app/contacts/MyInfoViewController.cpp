/*
 * Runs the signed-in user's own profile screen: a first section with avatar, name and sex, and a
 * second with the details of one enterprise at a time. The first section is drawn from the
 * session's login info, the second from arrTbl_, which is rebuilt whenever the enterprise changes.
 * Edits come back through delegate calls or a notification, go to the server in requestEdit, and
 * reach the session info and the table only after the server accepts them. Answers arrive later,
 * so they touch the controller through a ScreenRef, while changes to the stored user happen
 * outside it.
 */
#include "app/contacts/MyInfoViewController.h"

#include "app/contacts/ContactDetailCells.h"
#include "app/contacts/ModifyNameViewController.h"
#include "app/contacts/ModifySexViewController.h"
#include "app/contacts/ProfilePhotoBrowser.h"
#include "app/contacts/ProfileRequest.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/NSURL_extentsion.h"
#include "app/core/ScreenRef.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTSessionManager.h"
#include "app/core/ValueFields.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"

namespace {

constexpr const char* kMyInfoTitle = "我的资料";
constexpr const char* kSaved = "保存成功";
constexpr const char* kStripIdentifier = CorpHeaderCell::kReuseIdentifier;
constexpr const char* kDetailIdentifier = ContactDetailCell::kReuseIdentifier;
constexpr long kTenantTagBase = 999;
// Used for the avatar's frame, its corner radius and the size of the drawn default picture, so the
// three stay in step when it changes.
constexpr CGFloat kMyInfoAvatarSide = 38;

// Returns a copy: a changed field takes effect only after the whole value is handed back through
// setLoginUserInfo.
Value userInfo() { return VTSessionManager::sharedInstance().loginUserInfo(); }
std::string infoName(const Value& info) { return Utility::noneNullString(info.value("name", Value())); }
std::string infoAvatar(const Value& info) { return Utility::noneNullString(info.value("avatar", Value())); }
// Passes -1 as the fallback, the value that sexText shows as not set.
long infoSex(const Value& info) {
  return ValueFields::wholeNumber<long>(info, "sex", -1);
}

// Only -1 and 0 have a text of their own; any other number, not just 1, falls through to "女".
std::string sexText(long sex) {
  if (sex == -1) return "未设置";
  return sex == 0 ? "男" : "女";
}

// Gives an empty object for a non-array, an index past the end or an element that is no object, so
// callers can read fields from the result without checking. Index 2 of a two-element list gives
// {}.
Value elementOrEmpty(const Value& list, std::size_t index) {
  if (!list.is_array() || index >= list.size() || !list[index].is_object()) return Value::object();
  return list[index];
}

}  // namespace

void MyInfoCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  imgvAvatar_ = UIImageView::create();
  imgvAvatar_->setClipsToBounds(true);
  // Half the side, 38 / 2 = 19, turns the square picture into a circle; it needs the clipping set
  // above to show.
  imgvAvatar_->layer().setCornerRadius(kMyInfoAvatarSide / 2);
  contentView()->addSubview(imgvAvatar_);
  lblTitle_ = UILabel::create();
  lblTitle_->setFont(UIFont::systemFontOfSize(16));
  lblTitle_->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("333333")));
  contentView()->addSubview(lblTitle_);
  lblValue_ = UILabel::create();
  lblValue_->setFont(UIFont::systemFontOfSize(15));
  lblValue_->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("888888")));
  lblValue_->setTextAlignment(NSTextAlignmentRight);
  contentView()->addSubview(lblValue_);
  setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
}

// Places the three views from the current content size, so it holds for both row heights. The
// reuse identifier alone decides whether the picture shows; setInfo therefore never has to hide
// it.
void MyInfoCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect area = contentView()->bounds();
  const bool avatarRow = reuseIdentifier() == kAvatarIdentifier;
  lblTitle_->setFrame({{15, 0}, {80, area.size.height}});
  imgvAvatar_->setHidden(!avatarRow);
  // Right-aligned with a margin of 5 and centred vertically: in an area of 320 by 64 the picture
  // sits at x = 320 - 38 - 5 = 277 and y = (64 - 38) / 2 = 13.
  imgvAvatar_->setFrame({{area.size.width - kMyInfoAvatarSide - 5, (area.size.height - kMyInfoAvatarSide) / 2}, {kMyInfoAvatarSide, kMyInfoAvatarSide}});
  // Starts at 100, clear of the title that ends at 95, and ends 5 before the right edge, in line
  // with the avatar: 100 + (width - 105) = width - 5.
  lblValue_->setFrame({{100, 0}, {area.size.width - 105, area.size.height}});
}

// Reads the session info afresh on each call, so a table reload is enough to show a new avatar.
// The value label is blanked because the avatar row has only a title and a picture.
void MyInfoCell::setAvatarInfo() {
  lblTitle_->setText("头像");
  lblValue_->setText("");
  const Value info = userInfo();
  const std::string avatar = infoAvatar(info);
  if (!avatar.empty()) {
    // An address that yields no URL becomes an empty string here; the bundled icon is passed as
    // the placeholder.
    const auto address = NSURL_extentsion::cfn_URLWithString(Value(avatar));
    UIImageView_WebCache::setImageWithURL(imgvAvatar_, address.value_or(""), UIImage::imageNamed("head_icon_mine"));
  } else {
    // The cell may still be loading a picture from an earlier fill; without the cancel, that
    // download could finish later and replace the drawn one.
    UIImageView_WebCache::cancelCurrentImageLoad(*imgvAvatar_);
    imgvAvatar_->setImage(VTContactManager::getHeaderImage(infoName(info), {kMyInfoAvatarSide, kMyInfoAvatarSide}));
  }
}

void MyInfoCell::setInfo(const std::string& title, const std::string& value) {
  lblTitle_->setText(title);
  lblValue_->setText(value);
}

void MyInfoViewController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return MyInfoViewController::create(); });
  // The sex editor is created by storyboard name in didSelectRowAtIndexPath, so its name has to be
  // registered before a row is tapped. The name editor is built directly and needs no entry.
  ModifySexViewController::registerStoryboard();
}

MyInfoViewController::~MyInfoViewController() {
  // Passes the raw pointer because self() hands out a shared pointer, which can no longer be had
  // during destruction.
  NSNotificationCenter::defaultCenter().removeObserver(this);
  if (tblInfo_) {
    tblInfo_->setDataSource({});
    tblInfo_->setDelegate({});
  }
}

std::shared_ptr<MyInfoViewController> MyInfoViewController::self() {
  return std::static_pointer_cast<MyInfoViewController>(sharedController());
}

void MyInfoViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitleView(VTCustomUI::titleLabel(kMyInfoTitle));

  tblInfo_ = UITableView::create(view()->bounds(), UITableViewStyleGrouped);
  tblInfo_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tblInfo_->setBackgroundColor(UIColor::clearColor());
  tblInfo_->setSeparatorColor(UIColor_HexRGB::colorFromHexRGB(Value("ededee")));
  // The second number is the left inset, so separators start 12 points in.
  tblInfo_->setSeparatorInset({0, 12, 0, 0});
  tblInfo_->setTableFooterView(UIView::create());
  // Both kinds of row share one class; the identifier given at creation is what layoutSubviews
  // later uses to tell the avatar row from the text rows.
  for (const char* identifier : {MyInfoCell::kAvatarIdentifier, MyInfoCell::kIdentifier}) {
    tblInfo_->registerCell(identifier, [](const std::string& id) { return MyInfoCell::create(id); });
  }
  tblInfo_->registerCell(kStripIdentifier, [](const std::string&) { return CorpHeaderCell::create(); });
  tblInfo_->registerCell(kDetailIdentifier, [](const std::string&) { return ContactDetailCell::create(); });
  // The controller owns the table, so the table gets only weak references back; strong ones would
  // form a cycle and keep both alive.
  tblInfo_->setDataSource(std::weak_ptr<UITableViewDataSource>(self()));
  tblInfo_->setDelegate(std::weak_ptr<UITableViewDelegate>(self()));
  view()->addSubview(tblInfo_);

  arrTbl_ = Value::array();
  photos_.clear();
  tenantIndex_ = 0;
  const Value info = userInfo();
  // requestEdit sends name and sex with every change, the avatar included, so both need a value
  // before the first edit is made.
  modifyName_ = infoName(info);
  modifySex_ = infoSex(info);
  requestContactDetail();
  NSNotificationCenter::defaultCenter().addObserver(self(), &MyInfoViewController::modifyAvatar,
                                                    kNotifyModifyPersonalAvatar);
}

void MyInfoViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
}

// Asks the server for the user's details in every enterprise. The answer serves two ends: its
// first entry refreshes the session's login info, and the whole list becomes arrTenants_. When
// offline it only shows a toast, and the rows keep what the session already holds.
void MyInfoViewController::requestContactDetail() {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(kNoNetworkToast);
    return;
  }
  const std::string userId = ProfileRequest::storedUserId();
  const std::string contactId =
      Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsContactId));
  // The person asked for is named by the stored contact id if there is one, otherwise by the user
  // id under a different key; the asking user is sent the same way in both cases.
  const Value body = contactId.empty() ? Value{{"contact_bmr_user_id", userId}, {"user_bmr_user_id", userId}}
                                       : Value{{"contact_user_id", contactId}, {"user_bmr_user_id", userId}};
  const ScreenRef<MyInfoViewController> screen(self());
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-contact-detail", body, "text",
      [screen](const WebService::Operation& operation, const Data& answer) {
        if (!operation || operation->statusCode() != 200) return;
        // Works in two steps: the first closure turns the answer into a plain value without
        // touching the controller, the second applies that value to the session and the screen.
        VTContactManager::readAnswer(
            answer.size(),
            [operation, answer] {
              const Value envelope = ProfileRequest::envelopeOf(operation, answer);
              // A refusal is passed on as an object with only "message"; the next closure
              // recognises it by the absence of "tenants". An accepted answer without details
              // still carries "tenants", as an empty array, and so isn't taken for a refusal.
              if (!ProfileRequest::succeeded(envelope)) return Value{{"message", ProfileRequest::message(envelope)}};
              const Value& data = envelope["data"];
              const Value details = data.is_object() ? data.value("details", Value()) : Value();
              Value tenants = details.is_array() ? details : Value::array();
              Value paths = tenants.empty() ? Value::array() : VTContactManager::getDepartmentInfo(tenants);
              // "first" is taken from the raw details rather than from the getDepartmentInfo
              // result, and is a value of its own, so moving the tenants out later doesn't disturb
              // it.
              return Value{{"first", elementOrEmpty(tenants, 0)}, {"tenants", std::move(paths)}};
            },
            [screen](Value& read) {
              const auto tenantsFound = read.find("tenants");
              if (tenantsFound == read.end()) {
                const std::string message = Utility::noneNullString(read["message"]);
                if (!message.empty()) screen.update([&](MyInfoViewController& shown) { shown.toast(message); });
                return;
              }
              Value& tenants = *tenantsFound;
              if (!tenants.empty()) {
                // The signed-in user as the server has them, whether or not the profile is still shown.
                const Value& first = read["first"];
                // Starts from the stored info so that fields other than name, sex and avatar, such
                // as the id that requestEdit reads later, are kept.
                Value info = userInfo();
                info["name"] = infoName(first);
                info["sex"] = Utility::numberWithObject(first.value("sex", Value()), -1);
                info["avatar"] = infoAvatar(first);
                VTSessionManager::sharedInstance().setLoginUserInfo(info);
              }
              screen.update([&](MyInfoViewController& shown) {
                shown.arrTenants_ = std::move(tenants);
                if (shown.arrTenants_.empty()) return;
                // Ends in a reload of the whole table, which also redraws the first section from
                // the login info stored just above.
                shown.selectTenantInfo();
              });
            });
      },
      [](const WebService::Operation&, const NSError&) {});
}

// Applies the current tenantIndex_ to a newly arrived list. Should the index lie past the end,
// elementOrEmpty supplies an empty object and no detail rows result.
void MyInfoViewController::selectTenantInfo() {
  if (arrTenants_.empty()) return;
  dicCurrentTenant_ = elementOrEmpty(arrTenants_, tenantIndex_);
  setTableInfo();
}

// Turns the current enterprise into a flat list of one-key objects, in the order phone, email,
// post, departments; the key tells the detail cell what the row is. Empty fields get no row. With
// a phone, an email and two departments the list has 4 entries.
void MyInfoViewController::setTableInfo() {
  arrTbl_ = Value::array();
  const std::string phone = ProfileRequest::textOf(dicCurrentTenant_, "phone");
  // The phone comes encrypted from the server and is decrypted here; the other fields are used as
  // they are.
  if (!phone.empty()) arrTbl_.push_back({{"phone", NSString_VTCategory::aesDecry(phone)}});
  const std::string email = ProfileRequest::textOf(dicCurrentTenant_, "email");
  if (!email.empty()) arrTbl_.push_back({{"email", email}});
  const std::string post = ProfileRequest::textOf(dicCurrentTenant_, "post");
  if (!post.empty()) arrTbl_.push_back({{"post", post}});
  const Value departments = dicCurrentTenant_.value("orgString", Value());
  if (departments.is_array()) {
    for (const Value& name : departments) {
      if (name.is_string()) arrTbl_.push_back({{"org", name}});
    }
  }
  if (tblInfo_) tblInfo_->reloadData();
}

void MyInfoViewController::actionTenantChange(UIButton& sender) {
  if (arrTenants_.empty()) return;
  // The inverse of the tag rule: tag 999 is index 0 and tag 1001 is index 2. A button left at the
  // default tag 0 gives -999 and is turned away by the check below.
  const long index = sender.tag() - kTenantTagBase;
  // A tag that names no enterprise of the list changes nothing.
  if (index < 0 || static_cast<std::size_t>(index) >= arrTenants_.size()) return;
  tenantIndex_ = static_cast<std::size_t>(index);
  dicCurrentTenant_ = elementOrEmpty(arrTenants_, tenantIndex_);
  setTableInfo();
}

void MyInfoViewController::setMyName(const std::string& name) {
  // Name and sex travel together, so the one not being edited is taken from the session again;
  // otherwise a leftover value from an earlier edit would be sent with it.
  modifySex_ = infoSex(userInfo());
  modifyName_ = name;
  requestEdit(1);
}

void MyInfoViewController::setMySex(long sex) {
  modifyName_ = infoName(userInfo());
  modifySex_ = sex;
  requestEdit(1);
}

void MyInfoViewController::modifyAvatar(const NSNotification& notification) {
  // The pointer form of any_cast yields null for an object of another type instead of throwing;
  // the picture text is then empty.
  const std::string* text = std::any_cast<std::string>(&notification.object());
  strBase64Avatar_ = text ? *text : std::string();
  requestEdit(0);
}

// Every way a type 0 request can end comes through here: offline, refused, failed or accepted.
// browser_ is null until the avatar screen has been opened once.
void MyInfoViewController::avatarChangeEnded() {
  if (browser_) browser_->hideProgress(true);
}

// Sends the pending values and applies them locally only once the server accepts. Until then the
// session info and the table keep the old values, so a refusal needs no rollback.
void MyInfoViewController::requestEdit(int type) {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(kNoNetworkToast);
    if (type == 0) avatarChangeEnded();
    return;
  }
  // Comes after the offline check, so each start is matched by the stopLoading in answered, which
  // both callbacks run first.
  startLoading();
  Value body = {{"bmr_user_id", ProfileRequest::storedUserId()}, {"name", modifyName_}, {"sex", modifySex_}};
  if (type == 0) body["avatar"] = strBase64Avatar_;
  const ScreenRef<MyInfoViewController> screen(self());
  const auto answered = [screen] {
    screen.update([](MyInfoViewController& shown) {
      shown.stopLoading();
      // The request body already holds its own copy of the picture text, so this large string
      // needn't be kept once an answer is in.
      shown.strBase64Avatar_.clear();
    });
  };
  WebService::request_server(
      Bmr_Host() + "/api/bmr/edit", body, "text",
      [screen, type, answered](const WebService::Operation& operation, const Data& answer) {
        answered();
        const Value envelope = ProfileRequest::envelopeOf(operation, answer);
        if (!ProfileRequest::succeeded(envelope)) {
          const std::string message = ProfileRequest::message(envelope);
          screen.update([&](MyInfoViewController& shown) {
            if (!envelope.is_null() && !message.empty()) shown.toast(message);
            if (type == 0) shown.avatarChangeEnded();
          });
          return;
        }
        // The server holds the change now: the device follows it even when the user has left.
        VTViewController::showDialogTipSuccess(kSaved);
        // Read when the answer arrives, not when the request was sent, so changes made to the
        // session in between survive.
        Value info = userInfo();
        const Value& data = envelope["data"];
        Value changed = data.is_object() ? data.value("user_info", Value()) : Value();
        // Lets the field readers below work on an object even if the answer carries no user_info.
        if (!changed.is_object()) changed = Value::object();
        if (type == 1) {
          info["name"] = infoName(changed);
          info["sex"] = Utility::numberWithObject(changed.value("sex", Value()), -1);
          // A drawn avatar shows the name and gets a new address with it; pictures are cached by
          // address, so the old one would stay.
          if (!infoAvatar(changed).empty()) info["avatar"] = infoAvatar(changed);
        } else {
          info["avatar"] = infoAvatar(changed);
        }
        // Has to come before the reload and the notification: the cells read the session info, and
        // so may whoever listens.
        VTSessionManager::sharedInstance().setLoginUserInfo(info);
        screen.update([](MyInfoViewController& shown) {
          if (shown.tblInfo_) shown.tblInfo_->reloadData();
        });
        NSNotificationCenter::defaultCenter().postNotificationName(kLoginUserInfoChangedNotifcation);
        Utility::updateUserInfoCache(info);
        Utility::saveUserForIM(Value{
            {"imUserId", Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey("ud_im_user_id"))},
            {"avatar", infoAvatar(info)},
            {"name", infoName(info)},
            {"userId", Utility::noneNullString(info.value("id", Value()))}});
        // A name or sex change is finished here; the rest concerns the open avatar screen.
        if (type != 0) return;
        screen.update([](MyInfoViewController& shown) {
          // The avatar screen takes its pictures from photos_ through the data source calls, so
          // the list must be rebuilt before the browser is told to reload.
          shown.rebuildPhotos();
          shown.avatarChangeEnded();
          if (shown.browser_) shown.browser_->reloadData();
        });
      },
      [screen, type, answered](const WebService::Operation& operation, const NSError&) {
        answered();
        // A change the server refused outright is a refusal all the same: its words, not silence.
        const std::string refused = ProfileRequest::refusalMessage(operation);
        screen.update([&](MyInfoViewController& shown) {
          if (!refused.empty()) shown.toast(refused);
          if (type == 0) shown.avatarChangeEnded();
        });
      });
}

// Leaves exactly one entry: either an address with no image, or an empty address with a picture
// drawn from the name. It reads the record kept in the user defaults, not the session info the
// cells use.
void MyInfoViewController::rebuildPhotos() {
  photos_.clear();
  const Value stored = NSUserDefaults::standardUserDefaults().objectForKey(kUserInfo);
  const Value info = stored.is_object() ? stored : Value::object();
  const std::string avatar = infoAvatar(info);
  if (!avatar.empty()) {
    photos_.push_back({NSURL_extentsion::cfn_URLWithString(Value(avatar)).value_or(""), nullptr});
  } else {
    // The drawn picture is a square as wide as the screen, where the cell asks for one of only 38
    // points.
    const CGFloat side = UIScreen::mainScreen().bounds().size.width;
    photos_.push_back({"", VTContactManager::getHeaderImage(infoName(info), {side, side})});
  }
}

void MyInfoViewController::openAvatarView() {
  rebuildPhotos();
  // Kept as a member so that a later answer can end its progress display and reload it. Its
  // reference back to this controller is weak, which avoids an ownership cycle.
  browser_ = ProfilePhotoBrowser::create();
  browser_->setDataSource(std::weak_ptr<ProfilePhotoBrowserDataSource>(self()));
  browser_->setIsPersonlAvatar(true);
  if (auto navigation = navigationController()) navigation->pushViewController(browser_, true);
}

std::size_t MyInfoViewController::numberOfPhotosInPhotoBrowser() { return photos_.size(); }

std::optional<ProfilePhoto> MyInfoViewController::photoAtIndex(std::size_t index) {
  // photos_ is rebuilt while the browser may be open, so an index is checked against the list as
  // it is now.
  if (index >= photos_.size()) return std::nullopt;
  return photos_[index];
}

NSInteger MyInfoViewController::numberOfSectionsInTableView(UITableView&) { return 2; }

NSInteger MyInfoViewController::numberOfRowsInSection(UITableView&, NSInteger section) {
  if (section == 0) return 3;
  // The extra row is the enterprise strip above the details: 4 entries make 5 rows. With no
  // entries the section is empty, strip included.
  return arrTbl_.empty() ? 0 : static_cast<NSInteger>(arrTbl_.size()) + 1;
}

CGFloat MyInfoViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (indexPath.section() == 0) return indexPath.row() == 0 ? 64 : 54;
  return indexPath.row() == 0 ? 50 : 64;
}

CGFloat MyInfoViewController::heightForHeaderInSection(UITableView&, NSInteger) { return 15; }

std::shared_ptr<UIView> MyInfoViewController::viewForHeaderInSection(UITableView& tableView, NSInteger) {
  auto header = UIView::create({{0, 0}, {tableView.bounds().size.width, 15}});
  header->setBackgroundColor(UIColor::clearColor());
  return header;
}

std::shared_ptr<UITableViewCell> MyInfoViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                            const NSIndexPath& indexPath) {
  if (indexPath.section() == 0) {
    if (indexPath.row() == 0) {
      auto cell = std::static_pointer_cast<MyInfoCell>(
          tableView.dequeueReusableCellWithIdentifier(MyInfoCell::kAvatarIdentifier, indexPath));
      cell->setAvatarInfo();
      return cell;
    }
    auto cell = std::static_pointer_cast<MyInfoCell>(
        tableView.dequeueReusableCellWithIdentifier(MyInfoCell::kIdentifier, indexPath));
    const Value info = userInfo();
    if (indexPath.row() == 1) cell->setInfo("姓名", infoName(info));
    else cell->setInfo("性别", sexText(infoSex(info)));
    return cell;
  }
  if (indexPath.row() == 0) return tenantStripCell(tableView);
  // Row 0 is the strip, so detail row 1 is entry 0. The row count never exceeds the entries plus
  // one, which keeps the index in range.
  return detailCell(tableView, arrTbl_[static_cast<std::size_t>(indexPath.row() - 1)]);
}

// The enterprise tab strip of the person card: a label for one enterprise, tabs for two or more.
std::shared_ptr<UITableViewCell> MyInfoViewController::tenantStripCell(UITableView& tableView) {
  auto cell = std::static_pointer_cast<CorpHeaderCell>(tableView.dequeueReusableCellWithIdentifier(kStripIdentifier));
  cell->setDelegate(std::weak_ptr<CorpHeaderCellDelegate>(self()));
  cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
  // A left inset as wide as the screen pushes the separator out of view for this row only.
  cell->setSeparatorInset({0, UIScreen::mainScreen().bounds().size.width, 0, 0});
  // Reloads fill the strip anew, so the chosen index goes along with the list each time.
  cell->setScollViewData(false, arrTenants_, static_cast<long>(tenantIndex_));
  return cell;
}

std::shared_ptr<UITableViewCell> MyInfoViewController::detailCell(UITableView& tableView, const Value& row) {
  auto cell = std::static_pointer_cast<ContactDetailCell>(tableView.dequeueReusableCellWithIdentifier(kDetailIdentifier));
  cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
  cell->setData(row, true);
  return cell;
}

// Only the first section reacts; the enterprise details are read-only. Each editor gets the
// current value and a weak delegate, and its result returns through setMyName or setMySex. Without
// a navigation controller nothing can be pushed, so the tap does nothing beyond the deselection.
void MyInfoViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  if (indexPath.section() != 0) return;
  auto navigation = navigationController();
  if (!navigation) return;
  const Value info = userInfo();
  if (indexPath.row() == 0) {
    openAvatarView();
  } else if (indexPath.row() == 1) {
    auto editor = ModifyNameViewController::create();
    editor->setName(infoName(info));
    editor->setDelegate_modifyName(std::weak_ptr<ModifyNameDelegate>(self()));
    navigation->pushViewController(editor, true);
  } else if (auto editor = std::dynamic_pointer_cast<ModifySexViewController>(
                 VTViewController::initFromNibNamed(ModifySexViewController::kStoryboard))) {
    editor->setDelegate_sex(std::weak_ptr<ModifySexDelegate>(self()));
    editor->setSex(infoSex(info));
    navigation->pushViewController(editor, true);
  }
}
