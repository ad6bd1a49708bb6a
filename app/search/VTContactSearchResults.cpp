// The search screen's two result tables, what a tap on each kind of row does, the search bar's
// handlers, the keyboard and, inside a contact picker, the chosen bar that follows the keyboard.
#include <nlohmann/json.hpp>

#include "app/contacts/ContactDetailViewController.h"
#include "app/contacts/ContactObjectManager.h"
#include "app/contacts/MyCollectionViewController.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/SafeArea.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTToast.h"
#include "app/im/ImManager.h"
#include "app/im/SRAlertView.h"
#include "app/search/LocalMessageSearch.h"
#include "app/search/SearchHelper.h"
#include "app/search/VTContactListCell.h"
#include "app/search/VTContactSearchViewController.h"
#include "app/search/VTContactUtility.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/PlaceholderTextView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITableViewCell.h"

namespace {

// Draws both result tables from the lists the queries fill, and turns taps into actions. listOf
// picks the list for a table; the row count, isMoreRow and the cell builder all work from it and
// must agree on where the extra "more" row sits. A tap on that row starts a new query for the one
// group, while other taps open a message or go to contactClick, which picks a single outcome from
// the mode the screen was opened in. The search bar's handlers start a query on each change of the
// text, and the last methods handle the keyboard and touches over the history.
constexpr double kRowHeight = 56;
constexpr double kHeaderHeight = 20;
// Two identifiers keep the pools apart, since a plain "more" cell cannot serve as a
// VTContactListCell.
constexpr const char* kSearchCell = "searchCell";
constexpr const char* kMoreCell = "more";

using UIColor_HexRGB::hex;
double resultsScreenWidth() { return UIScreen::mainScreen().bounds().size.width; }

std::string resultsField(const Value& record, const char* key) {
  if (!record.is_object()) return "";
  const auto it = record.find(key);
  return it == record.end() ? std::string() : Utility::noneNullString(*it);
}

// A static object, so that functions returning a reference have something lasting to refer to when
// there is no group or record.
const Value& emptyObject() {
  static const Value empty = Value::object();
  return empty;
}

// Gives an empty object for a negative section, one past the end or an entry that is no object.
// With two groups, section 2 therefore has no rows and no title instead of reading out of bounds.
const Value& groupAt(const Value& list, NSInteger section) {
  if (section < 0 || static_cast<std::size_t>(section) >= list.size() || !list[section].is_object()) return emptyObject();
  return list[section];
}

// Read in place: a group page holds thousands of records, and every cell asks.
const Value& recordsOf(const Value& group, const std::string& key) {
  // Returned by reference as well, so it has to outlive the call.
  static const Value none = Value::array();
  if (!group.is_object()) return none;
  const auto records = group.find(key);
  return records != group.end() && records->is_array() ? *records : none;
}

// A total that is missing or not a number counts as 0, which means no "more" row. The group must
// be an object, which groupAt guarantees.
long totalOf(const Value& group) {
  const Value total = group.value("total_count", Value());
  return total.is_number() ? Values::wholeNumber<long>(total, 0) : 0;
}

}  // namespace

// Every table other than the main one reads the single-group page.
const Value& VTContactSearchViewController::listOf(UITableView& table) const {
  return &table == tableView_.get() ? *searchResult_ : *searchAllResult_;
}

// True for the row just after the last record when the server or cache reports more than it sent.
// With 3 records and a total of 10, rows 0 to 2 are records and row 3 is the "more" row; with a
// total of 3 there is none. The single-group page never has one.
bool VTContactSearchViewController::isMoreRow(UITableView& table, const Value& group, NSInteger row) const {
  if (&table != tableView_.get()) return false;
  const std::size_t count = recordsOf(group, recordsKey()).size();
  return static_cast<std::size_t>(row) == count && static_cast<long>(count) < totalOf(group);
}

NSInteger VTContactSearchViewController::numberOfSectionsInTableView(UITableView& table) {
  // While the history is showing, both tables report themselves empty, whatever the lists still
  // hold.
  if (isHistory_) return 0;
  return static_cast<NSInteger>(listOf(table).size());
}

NSInteger VTContactSearchViewController::numberOfRowsInSection(UITableView& table, NSInteger section) {
  if (isHistory_) return 0;
  const Value& group = groupAt(listOf(table), section);
  const auto count = static_cast<NSInteger>(recordsOf(group, recordsKey()).size());
  // Must match isMoreRow: 3 records out of 10 make 4 rows. A group without records gets no "more"
  // row, even if its total is above 0.
  if (&table == tableView_.get() && count > 0 && totalOf(group) > count) return count + 1;
  return count;
}

std::shared_ptr<UITableViewCell> VTContactSearchViewController::cellForRowAtIndexPath(UITableView& table,
                                                                                      const NSIndexPath& indexPath) {
  const Value& group = groupAt(listOf(table), indexPath.section());
  const Value& records = recordsOf(group, recordsKey());
  const std::string groupId = resultsField(group, "group_id");
  const std::string type = resultsField(group, "type");
  if (isMoreRow(table, group, indexPath.row())) {
    std::shared_ptr<UITableViewCell> cell = table.dequeueReusableCellWithIdentifier(kMoreCell);
    if (!cell) {
      cell = UITableViewCell::create(UITableViewCellStyleDefault, kMoreCell);
      cell->textLabel()->setFont(UIFont::systemFontOfSize(12));
      cell->textLabel()->setTextColor(hex("929292"));
      cell->textLabel()->setTextAlignment(NSTextAlignmentCenter);
      cell->setSeparatorInset(UIEdgeInsetsMake(0, 0, 0, 0));
      // The arrow is added once, when the cell is made, and tagged so that a reused cell can find
      // it again; adding it further down would pile up arrows.
      auto arrow = UIImageView::createWithImage(UIImage::imageNamed("msg_detail_arrow"));
      arrow->setTag(1);
      cell->addSubview(arrow);
    }
    cell->imageView()->setImage(nullptr);
    std::string more = "查看更多企业联系人   ";
    if (groupId == SearchHelper::kMessageGroup || type == "server_message") {
      more = "查看更多消息  ";
    } else if (groupId == SearchHelper::kPhoneBookGroup) {
      more = "查看更多手机联系人  ";
    }
    cell->textLabel()->setText(more);
    // The label's text is centred, so its right end lies half the text's width past the middle. On
    // a screen 320 wide with text 120 wide the arrow starts at 160 + 60 = 220; an arrow 12 high
    // sits at 28 - 6 = 22. This is redone on reuse because the wording differs between groups.
    if (auto arrow = cell->viewWithTag(1)) {
      NSAttributeDictionary font;
      font.font = cell->textLabel()->font();
      const double textWidth = NSStringDrawing::sizeWithAttributes(more, font).width;
      CGRect frame = arrow->frame();
      frame.origin.x = resultsScreenWidth() / 2 + textWidth / 2;
      frame.origin.y = kRowHeight / 2 - frame.size.height / 2;
      arrow->setFrame(frame);
    }
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<VTContactListCell>(table.dequeueReusableCellWithIdentifier(kSearchCell));
  if (!cell) cell = VTContactListCell::initWithCellType(1, true, kSearchCell);
  const std::size_t row = static_cast<std::size_t>(indexPath.row());
  // A row beyond the records is drawn from an empty object.
  const Value& record = row < records.size() ? records[row] : emptyObject();
  if (type == "server_message") {
    // The logo belongs to the group, but the cell is handed a record only, so it is put into a
    // copy and the shared list stays unchanged.
    Value copy = record.is_object() ? record : Value::object();
    copy["app_logo_url"] = resultsField(group, "app_logo_url");
    cell->updateCellWithContact(copy, currentSearchKeyword_, groupId, type);
  } else if (isActionSearchChooseContact_) {
    cell->updateCellWithContactV2(record, currentSearchKeyword_, groupId, type);
  } else {
    cell->updateCellWithContact(record, currentSearchKeyword_, groupId, type);
  }
  return cell;
}

CGFloat VTContactSearchViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kRowHeight; }
CGFloat VTContactSearchViewController::heightForHeaderInSection(UITableView&, NSInteger) { return kHeaderHeight; }
// Almost nothing rather than 0, which a grouped table in UIKit takes as a request for its default
// height.
CGFloat VTContactSearchViewController::heightForFooterInSection(UITableView&, NSInteger) { return 0.1; }

std::shared_ptr<UIView> VTContactSearchViewController::viewForHeaderInSection(UITableView& table, NSInteger section) {
  if (searchResult_->empty()) return nullptr;
  auto header = UIView::create(CGRectMake(0, 0, resultsScreenWidth(), kHeaderHeight));
  header->setBackgroundColor(hex("f6f6f6"));
  auto label = UILabel::create(CGRectMake(16, 0, resultsScreenWidth(), kHeaderHeight));
  label->setFont(UIFont::systemFontOfSize(12));
  label->setTextColor(hex("929292"));
  label->setBackgroundColor(UIColor::clearColor());
  label->setText(resultsField(groupAt(listOf(table), section), "group_name"));
  header->addSubview(label);
  return header;
}

void VTContactSearchViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  setHidesBottomBarWhenPushed(true);
  if (indexPath.section() < 0 || static_cast<std::size_t>(indexPath.section()) >= searchResult_->size()) return;
  // A copy, not a reference: the actions below can replace the very list it came from.
  const Value group = groupAt(listOf(table), indexPath.section());
  const std::optional<std::string> groupId = resultsField(group, "group_id");
  if (isMoreRow(table, group, indexPath.row())) {
    // Cached messages need no server, so their page is searched directly. The new stamp retires a
    // query still waiting for its answer, which could otherwise publish over the page.
    if (resultsField(group, "type") == "message") {
      const std::uint64_t stamp = newStamp();
      searchMessage(currentSearchKeyword_, groupId, stamp);
    } else if (searchAction_ == 1) {
      requestVoiceSearch(currentSearchKeyword_, groupId);
    } else {
      requestSearchContact(currentSearchKeyword_, groupId);
    }
    return;
  }
  const std::size_t row = static_cast<std::size_t>(indexPath.row());
  const Value& records = recordsOf(group, recordsKey());
  Value record = row < records.size() ? records[row] : Value();
  // The messages' page shows light rows; the record opened is the match's whole one.
  if (&table == tableViewAllData_.get() && messagePage_ && row < messagePage_->size() &&
      resultsField(group, "type") == "message") {
    record = messagePage_->record(row);
  }
  if (*groupId == SearchHelper::kMessageGroup) {
    Utility::saveEvens("20000_00_05", Value(), 0, 0, 0);
    // A spoken query has no text in the search bar worth keeping, so only typed ones enter the
    // history.
    if (searchAction_ != 1) VTContactUtility::saveSearchHistoryString(Value(searchBar_->text()));
    if (!record.is_object()) return;
    // A message with a "url" opens directly; one without goes to the message detail.
    if (!resultsField(record, "url").empty()) {
      SearchHelper::openSingleMessage(record, self());
    } else {
      SearchHelper::openMsgDetail(record, self());
    }
    return;
  }
  if (resultsField(group, "type") == "server_message") {
    // Server messages are read under the fixed key "records", not through recordsKey(). One
    // without an "open_url" has nothing to open, and the tap ends here.
    const Value& messages = recordsOf(group, "records");
    const Value& message = row < messages.size() ? messages[row] : emptyObject();
    if (!resultsField(message, "open_url").empty()) SearchHelper::openSingleMessageFromServer(message, group, self());
    return;
  }
  contactClick(group, record);
}

// Restores the person from the archive in the record, then prefers the object that
// ContactObjectManager holds under the same person_id, so that callers work on the shared one.
// Gives null for a record without "localObj" or an archive that cannot be read.
std::shared_ptr<ContactObject> VTContactSearchViewController::phoneBookPersonOf(const Value& record) {
  if (!record.is_object() || !record.contains("localObj")) return nullptr;
  std::shared_ptr<ContactObject> person = ContactObject::fromArchive(record["localObj"]);
  if (!person) return nullptr;
  if (auto shared = ContactObjectManager::sharedInstance().getContactObjectById(person->person_id)) return shared;
  return person;
}

// The modes are tested in a fixed order, and the first that applies ends the call: adding to my
// friends, choosing a chat partner, choosing people for a group, and finally opening the contact's
// card. whetherCallPhone comes through here too, so a spoken query behaves like a tap.
void VTContactSearchViewController::contactClick(const Value& group, const Value& given) {
  // Anything but an object becomes an empty one, which makes the value() and contains() calls
  // below valid.
  const Value record = given.is_object() ? given : Value::object();
  VTContactUtility::saveSearchHistoryString(record.value("name", Value()));
  VTContactManager& contacts = VTContactManager::sharedInstance();
  if (contacts.isAddCollection()) {
    const std::string self = Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId));
    if (resultsField(record, "bmr_user_id") == self) {
      toast(Value("不能添加自己到我的好友"));
    } else if (std::shared_ptr<ContactObject> person = phoneBookPersonOf(record)) {
      // My friends keeps phone-book people on this device; only directory people go to the server.
      NSNotificationCenter::defaultCenter().postNotificationName(kNotifyContactCollection, person);
    } else {
      NSNotificationCenter::defaultCenter().postNotificationName(kNotifyContactCollection, record);
    }
    return;
  }
  if (contacts.selectIm()) {
    hide_keyboard();
    // The chosen person is stored before either mode goes on. "talk" closes the search at once,
    // while "share" first shows its own view.
    ImManager::sharedInstance().setDic_contact(record);
    const std::string mode = resultsField(ImManager::sharedInstance().dic_share(), "mode");
    if (mode == "talk") {
      cancelSearch();
      NSNotificationCenter::defaultCenter().postNotificationName("notify_im_dismiss_choose_contact");
    } else if (mode == "share") {
      showShareView();
    }
    return;
  }
  if (isActionSearchChooseContact_) {
    // Someone who is already in the group cannot be picked again, so the tap has no effect.
    if (contacts.existedInGroup(record)) return;
    contacts.actionSelectContact(record);
    // Both tables are reloaded because the same person may be visible in either, and the check
    // boxes have to agree.
    tableView_->reloadData();
    tableViewAllData_->reloadData();
    return;
  }
  Utility::saveEvens("20000_00_04", Value(), 0, 0, 0);
  auto card = ContactDetailViewController::fromStoryboard();
  auto navigation = navigationController();
  if (!card || !navigation) return;
  card->setIsSearch(searchAction_ != 1);
  // The card is filled in one of two ways: a phone-book person as an object, a directory person as
  // the raw record with its group and organisation ids.
  if (record.contains("localObj")) {
    if (std::shared_ptr<ContactObject> person = phoneBookPersonOf(record)) {
      card->setIsLocalContact(true);
      card->setLocalObj(person);
    }
  } else {
    card->setDic(record);
    card->setTid(resultsField(group, "group_id"));
    card->setOrg_id(resultsField(group, "org_id"));
  }
  card->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(card, true);
}

// Only the button with tag 1 sends; any other leaves the search open. The outcome is kept in a
// variable because the tip is shown after the search has been cancelled.
void VTContactSearchViewController::alertViewDidClickBtn(long tag, SRAlertView& view) {
  if (tag != 1) return;
  const bool sent = ImManager::sharedInstance().sendMulitMsg(view.textView() ? view.textView()->text() : std::string());
  cancelSearch();
  NSNotificationCenter::defaultCenter().postNotificationName("notify_name_close_contact_main");
  // Nothing went: saying "sent" would be untrue.
  if (sent) {
    showDialogTipSuccess("已发送");
  } else if (auto window = UIApplication::sharedApplication().keyWindow()) {
    // The failure tip goes on the key window, since the search has just been cancelled. Without a
    // key window no tip appears.
    makeTip(std::static_pointer_cast<UIView>(window), kTipErrorIcon, "发送失败");
  }
}

// --- Search bar and keyboard --------------------------------------------------------------------------

void VTContactSearchViewController::scrollViewDidScroll(UIScrollView&) { hide_keyboard(); }

bool VTContactSearchViewController::searchBarShouldBeginEditing(UISearchBar& bar) {
  bar.setShowsCancelButton(true, true);
  return true;
}

// Called before the text changes, so it hides the voice button at once; textDidChange brings it
// back if the text turns out blank.
bool VTContactSearchViewController::shouldChangeTextInRange(UISearchBar&, NSRange, const std::string&) {
  setVoiceHidden(true);
  return true;
}

void VTContactSearchViewController::textDidChange(UISearchBar&, const std::string& searchText) {
  // Any Unicode blank counts: Chinese keyboards type the ideographic space, pasted text brings
  // no-break spaces.
  const std::string text = VTToast::trimmed(searchText);
  if (!text.empty()) {
    showHistoryView(false);
    // Each change of the text starts a full query without waiting for a pause; the stamps see to
    // it that the answer to a shorter text does not overwrite a later one. No group id means the
    // main list.
    requestSearchContact(text, std::nullopt);
  } else {
    showHistoryView(true);
  }
  setVoiceHidden(!text.empty());
}

// Starts no search, because textDidChange has already done so for this text. It puts the keyboard
// away and records the text in the history.
void VTContactSearchViewController::searchBarSearchButtonClicked(UISearchBar& bar) {
  const std::string text = VTToast::trimmed(bar.text());
  if (text.empty()) return;
  hide_keyboard();
  // Has to follow hide_keyboard: UIKit disables a search bar's cancel button when the bar loses
  // focus, and the user would then need a second tap to leave.
  setCancelBtnEnable();
  VTContactUtility::saveSearchHistoryString(Value(text));
  setVoiceHidden(true);
}

void VTContactSearchViewController::searchBarCancelButtonClicked(UISearchBar&) {
  hide_keyboard();
  cancelSearch();
}

void VTContactSearchViewController::setCancelBtnEnable() {
  if (!searchBar_) return;
  // The cancel button is not offered by the search bar, so it is looked for by type two levels
  // down; every UIButton found there is enabled.
  for (const auto& level : searchBar_->subviews()) {
    for (const auto& sub : level->subviews()) {
      if (auto button = std::dynamic_pointer_cast<UIButton>(sub)) button->setEnabled(true);
    }
  }
}

// Moves the chosen bar with the keyboard, using the keyboard's own duration, or 0.25 if none is
// given. With the keyboard's top at 500, a bar 50 high and a lift of 34, the centre goes to 500 -
// 25 - 34 = 441, so the bar's lower edge is at 466. The horizontal position is kept.
void VTContactSearchViewController::changeContentViewPoint(const NSNotification& notification) {
  auto bar = VTContactManager::sharedInstance().viewChoosedContact();
  if (!bar) return;
  const CGRect end = UIKeyboard::rectFromUserInfo(notification.userInfo(), "UIKeyboardFrameEndUserInfoKey");
  const double duration = notification.userInfo().value("UIKeyboardAnimationDurationUserInfoKey", 0.25);
  const double lift = SafeArea::homeBand();
  const std::weak_ptr<UIView> weak = bar;
  UIView::animateWithDuration(duration, [weak, end, lift] {
    if (auto view = weak.lock()) {
      const CGPoint centre = view->center();
      view->setCenter(CGPointMake(centre.x, end.origin.y - view->bounds().size.height / 2 - lift));
    }
  });
}

void VTContactSearchViewController::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  VTViewController::touchesBegan(touches, event);
  // A touch beside the history closes the search; while results are showing it does nothing more
  // than the base class does.
  if (!isHistory_) return;
  hide_keyboard();
  cancelSearch();
}

// The same rule for touches that land on a table, which are reported separately.
void VTContactSearchViewController::tableTouchesBegan(const UITouchSet&, UIEvent*) {
  if (!isHistory_) return;
  hide_keyboard();
  cancelSearch();
}
