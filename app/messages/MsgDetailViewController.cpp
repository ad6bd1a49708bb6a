/*
 * Shows one app's messages as a grouped table, one section per message, above a menu bar and with
 * a button that counts new arrivals. Answers from the server are merged into a list that the
 * request handlers hold themselves, while changes to views go through ScreenRef and lapse once the
 * screen has gone. setTextCell, setNewsCell and setOaCell serve both passes of the table: a null
 * cell measures the row, a real one is filled. Taps reach cell_click, which remembers the message
 * id and opens a web page or the native app; updateMessageStateByWeb and removeMessageByWeb later
 * act on that id. The fields describing the app must be set before viewDidLoad reads them.
 */
#include "app/messages/MsgDetailViewController.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/core/CacheFiles.h"
#include "app/core/AppNativeManager.h"
#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/NSDictionary_URLEncoding.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/SafeArea.h"
#include "app/core/ScreenRef.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/messages/LightAppSettingController.h"
#include "app/messages/MessageThreadList.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/PopoverMenu.h"
#include "platform/uikit/RefreshHeader.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITapGestureRecognizer.h"

namespace {

using MessageThreadList::text;

using ValueFields::isOne;
using UIColor_HexRGB::hex;
CGFloat msgDetailScreenWidth() { return UIScreen::mainScreen().bounds().size.width; }
UIColor lineColor() { return UIColor::colorWithRed(227 / 255.0, 228 / 255.0, 228 / 255.0, 1); }
UIColor menuTitleColor() { return UIColor::colorWithRed(68 / 255.0, 68 / 255.0, 68 / 255.0, 1); }
std::string userId() { return NSUserDefaults::standardUserDefaults().stringForKey(kUserDefaultsBmrUserId); }

// Copies: callers pass temporaries.
Value dict(const Value& value) { return value.is_object() ? value : Value::object(); }
Value array(const Value& value) { return value.is_array() ? value : Value::array(); }

// Succeeds only when the status is 200 and both success and code in the body are one. The envelope
// is filled on any 200 answer, even a refused one, and stays untouched otherwise.
bool counted(const WebService::Operation& operation, Value* envelope) {
  if (!operation || operation->statusCode() != 200) return false;
  *envelope = Utility::parseHttpResponse(operation->responseString());
  return isOne((*envelope)["success"]) && isOne((*envelope)["code"]);
}

// Adds the value only when the stream has it.
void put(Value& body, const char* key, const std::string& value) {
  if (!value.empty()) body[key] = value;
}

// Makes the pressable ground of a card or article. It is added before the content and so lies
// beneath it, showing grey while pressed; masksToBounds trims that grey to the corner radius. The
// tag is section * 1000 plus the article's index.
std::shared_ptr<UIButton> cardButton(CGFloat radius, long tag) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->layer().setCornerRadius(radius);
  button->layer().setMasksToBounds(true);
  button->setBackgroundImage(UIImage::imageWithColor(hex("e5e5e5")), UIControlStateHighlighted);
  button->setTag(tag);
  return button;
}

// A black shade growing from the middle of the big picture to its bottom, under the title.
class ShadeView final : public UIView {
 public:
  static std::shared_ptr<ShadeView> create(const CGRect& frame) { return construct<ShadeView>(frame); }
  void drawRect(const CGRect& rect) override {
    CGContextRef context = UIGraphicsGetCurrentContext();
    if (!context) return;
    // Two colours of red, green, blue and alpha: clear black and black at 30 percent. With stops
    // at 0.5 and 1.0, a view 85 points high stays clear for 42.5 points and is darkest at its
    // lower edge.
    const CGFloat components[] = {0, 0, 0, 0, 0, 0, 0, 0.3};
    const CGFloat locations[] = {0.5, 1.0};
    auto gradient = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), components, locations, 2);
    CGContextDrawLinearGradient(context, gradient, CGPointMake(0, rect.origin.y),
                                CGPointMake(0, rect.origin.y + rect.size.height), 0);
  }
};

NSAttributedString spacedText(const std::string& textValue, const UIFont& font, const UIColor& color) {
  NSAttributeDictionary attributes;
  attributes.font = font;
  attributes.foregroundColor = color;
  NSParagraphStyle paragraph;
  paragraph.setLineSpacing(3);
  attributes.paragraphStyle = paragraph;
  return NSAttributedString(textValue, attributes);
}

}  // namespace

void MsgDetailViewController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return MsgDetailViewController::create(); });
}

// An index outside the list or an entry that is no object gives an empty object, so callers can
// read fields without checks. The result is a copy and stays valid when the list changes.
Value MsgDetailViewController::record(long section) const {
  if (section < 0 || static_cast<std::size_t>(section) >= arrDetail_.size()) return Value::object();
  return dict(arrDetail_[section]);
}

// Takes the delegate as an argument because request handlers keep their own weak copy and call
// this after the screen has gone.
void MsgDetailViewController::tell(const std::weak_ptr<MessageViewControllerDelgate>& delegate) {
  if (auto target = delegate.lock()) target->needRefreshMsgList();
}

// --- Loading --------------------------------------------------------------------------------------------

void MsgDetailViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  auto me = self();
  navigationItem().setTitleView(VTCustomUI::titleLabel(title_name));
  const CGRect bounds = view()->bounds();
  // Grouped: a time header scrolls with its card instead of floating over the card below it.
  tblMsgDetail_ = UITableView::create(bounds, UITableViewStyleGrouped);
  tblMsgDetail_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tblMsgDetail_->setBackgroundColor(hex(kBackgroundColor));
  tblMsgDetail_->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
  tblMsgDetail_->registerCell(MsgDetailCell::kIdentifier, [](const std::string& id) { return MsgDetailCell::create(id); });
  tblMsgDetail_->setDataSource(std::weak_ptr<UITableViewDataSource>(me));
  tblMsgDetail_->setDelegate(std::weak_ptr<UITableViewDelegate>(me));
  view()->addSubview(tblMsgDetail_);
  viewCustomMenu_ = UIView::create(CGRectMake(0, bounds.size.height - kMenuHeight, bounds.size.width, kMenuHeight));
  viewCustomMenu_->setBackgroundColor(UIColor::whiteColor());
  viewCustomMenu_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
  view()->addSubview(viewCustomMenu_);
  btnNewMsg_ = UIButton::buttonWithType(UIButtonTypeCustom);
  btnNewMsg_->setBackgroundColor(hex("249bff"));
  btnNewMsg_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  btnNewMsg_->titleLabel()->setFont(UIFont::systemFontOfSize(14));
  btnNewMsg_->layer().setCornerRadius(17.5);
  btnNewMsg_->addTarget(me, &MsgDetailViewController::showNewMsg, UIControlEventTouchUpInside);
  btnNewMsg_->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleTopMargin);
  view()->addSubview(btnNewMsg_);

  viewCustomMenu_->layer().setBorderWidth(1.0);
  viewCustomMenu_->layer().setBorderColor(lineColor());
  arrMenu_ = Value::array();
  // A stored menu is drawn at once and replaced when the server answers. Both menu builders lay
  // out the table and the new-message button too, so they can run only after those views exist.
  // Other app types get a single button that needs no request.
  if (app_type == 0) {
    cacheMenu(false);
    configH5CustomMenu();
    requestGetCustomMenu();
  } else {
    configNativeCustomMenu();
  }

  // A single message is shown as handed in: nothing is loaded, there is no pull to refresh, and
  // imgNull_ stays null, which updateEmptyState checks.
  if (showOnlyOneMsg) {
    arrDetail_ = Value::array({messageDetail});
    tblMsgDetail_->reloadData();
    return;
  }
  const CGSize screen = UIScreen::mainScreen().bounds().size;
  // Centres the 118-point picture in the height left by the top bars and a further 100 points. A
  // 667-point screen with 64 points of bars gives (667 - 64 - 118 - 100) / 2 = 192.5.
  const CGFloat y = (screen.height - SafeArea::topBars() - 118 - 100) / 2;
  imgNull_ = UIImageView::createWithImage(UIImage::imageNamed("msg_null_data"));
  imgNull_->setFrame(CGRectMake((screen.width - 118) / 2, y, 118, 118));
  imgNull_->setHidden(true);
  lblNull_ = UILabel::create(CGRectMake(0, y + 118 + 6, screen.width, 30));
  lblNull_->setBackgroundColor(UIColor::clearColor());
  lblNull_->setFont(UIFont::systemFontOfSize(17));
  lblNull_->setTextAlignment(NSTextAlignmentCenter);
  lblNull_->setTextColor(hex("888888"));
  lblNull_->setText(kEmptyText);
  lblNull_->setHidden(true);
  tblMsgDetail_->addSubview(imgNull_);
  tblMsgDetail_->addSubview(lblNull_);
  tblMsgDetail_->addSubview(RefreshHeader::headerWithRefreshingTarget(me, &MsgDetailViewController::load_more_data));
  arrDetail_ = Value::array();
  // The first load has no anchor, replaces the list and ends at the newest message.
  requestGetMsgDetail("", false, true, 0);
  btnNewMsg_->setHidden(true);
  // The settings button appears for the values 0 and 1; any other value leaves the bar without it.
  if (avoid_disturbing == 0 || avoid_disturbing == 1) {
    navigationItem().setRightBarButtonItem(VTCustomUI::rightItem(
        VTCustomUI::Action(me, &MsgDetailViewController::openLightAppSetting), UIImage::imageNamed("app_setting_icon")));
  }
}

void MsgDetailViewController::updateEmptyState() {
  // The empty-state views exist only on the full stream, so a single-message screen stops here.
  if (!imgNull_) return;
  imgNull_->setHidden(!arrDetail_.empty());
  lblNull_->setHidden(!arrDetail_.empty());
}

void MsgDetailViewController::endPullRefresh() {
  // A missing table or header is passed over, so every outcome of a request may call this, whether
  // or not a pull started it.
  if (auto header = tblMsgDetail_ ? RefreshHeader::headerOf(*tblMsgDetail_) : nullptr) header->endRefreshing();
}

// --- Paging ----------------------------------------------------------------------------------------------

void MsgDetailViewController::load_more_data() {
  // An empty list has no message to page from, so it asks for a replacing first page.
  if (arrDetail_.empty()) {
    requestGetMsgDetail("", false, false, 0);
    return;
  }
  // The list runs from oldest to newest, so the front id is the anchor for older messages and
  // direction 0 puts the page before it.
  requestGetMsgDetail(text(arrDetail_.front(), "msg_id"), true, false, 0);
}

// Asks for what came after the last message: its id is the anchor and direction 1 appends the
// answer.
void MsgDetailViewController::showNewMessageButton() {
  if (arrDetail_.empty()) {
    requestGetMsgDetail("", false, false, 0);
    return;
  }
  const std::string anchor = text(arrDetail_.back(), "msg_id");
  // An empty anchor is what a first page is asked with, and appending such a page would repeat
  // messages already listed.
  if (anchor.empty()) return;
  requestGetMsgDetail(anchor, true, false, 1);
}

// With more false the page replaces the list and direction has no effect on the merge. With more
// true, direction 0 puts the page in front and 1 puts it at the end. isFirst adds the loading sign
// and the jump to the newest message.
void MsgDetailViewController::requestGetMsgDetail(const std::string& anchor, bool more, bool isFirst, int direction) {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    // No request will follow, so the pull indicator has to be ended here.
    endPullRefresh();
    toast(Value(kNoNetworkText));
    updateEmptyState();
    return;
  }
  if (isFirst) startLoading();
  Value body = Value::object();
  put(body, "bmr_user_id", userId());
  put(body, "tenant_id", tenant_id);
  put(body, "app_code", app_code);
  // Set directly rather than through put, so the key is sent even when the anchor is empty.
  body["query_id"] = anchor;
  body["support_html"] = true;
  body["query_count"] = kPageSize;
  body["query_direct"] = direction;
  const ScreenRef<MsgDetailViewController> screen(self());
  // The handler captures the list, the index and the delegate now, because they must be usable
  // when the answer arrives after the screen has closed. searchIndex reads the screen's fields and
  // could not be called then.
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-message-detail", body, "text",
      [screen, messages = messages_, index = searchIndex(), delegate = delegate, more, isFirst,
       direction](const WebService::Operation& operation, const Data&) {
        screen.update([](MsgDetailViewController& shown) {
          shown.stopLoading();
          shown.endPullRefresh();
        });
        ConsoleLog::write("get-message-detail: " + (operation ? operation->responseString() : std::string()));
        Value envelope;
        if (!counted(operation, &envelope)) {
          // A refused answer leaves the list as it was; only the empty state is brought up to
          // date.
          screen.update([](MsgDetailViewController& shown) { shown.updateEmptyState(); });
          return;
        }
        const Value data = dict(envelope["data"]);
        // A missing message_list becomes null, which applyPage treats as no page.
        applyPage(screen, *messages, index, delegate, data.value("message_list", Value()), more, isFirst, direction);
      },
      [screen](const WebService::Operation&, const NSError&) {
        screen.update([](MsgDetailViewController& shown) {
          shown.stopLoading();
          shown.updateEmptyState();
          shown.endPullRefresh();
        });
      });
}

// Merges one page and then updates the index, the table and the empty state. The list is passed in
// separately from the screen, so the merge works without it. A page that is not an array changes
// no entries.
void MsgDetailViewController::applyPage(const ScreenRef<MsgDetailViewController>& screen, Value& list,
                                        const SearchIndex& index,
                                        const std::weak_ptr<MessageViewControllerDelgate>& delegate,
                                        const Value& page, bool more, bool isFirst, int direction) {
  if (!more) {
    if (page.is_array()) {
      list = page;
      // Marks all the loaded rows as old; a row beyond this count is a new one to
      // cellForRowAtIndexPath.
      screen.update([&](MsgDetailViewController& shown) { shown.oldMsgCount_ = static_cast<long>(list.size()); });
    }
  } else if (direction == 0) {
    if (page.is_array()) {
      // Going backwards keeps the page's order, since each entry is put at the very front. With 5,
      // 6 in the list and a page of 3, 4, first 4 and then 3 is inserted, giving 3, 4, 5, 6.
      for (auto it = page.rbegin(); it != page.rend(); ++it) {
        if (it->is_object()) list.insert(list.begin(), *it);
      }
    }
  } else if (page.is_array()) {
    tell(delegate);
    // Without the screen nothing shows the new rows: the index takes them as it does below the bottom.
    bool atBottom = false;
    // Both readings have to come before the append: the old count marks where new rows begin, and
    // the scroll position is compared with the content as the reader sees it. With 20 messages
    // shown and 3 arriving, oldMsgCount_ becomes 20 and newMsgCount_ grows by 3.
    screen.update([&](MsgDetailViewController& shown) {
      shown.oldMsgCount_ = static_cast<long>(list.size());
      shown.newMsgCount_ += static_cast<long>(page.size());
      atBottom = shown.isTableBottom();
    });
    for (const Value& entry : page) list.push_back(entry);
    // A reader already at the newest message follows the arrivals, so the counter is cleared and
    // the table moves down after the reload.
    if (atBottom) {
      screen.update([](MsgDetailViewController& shown) {
        shown.btnNewMsg_->setHidden(true);
        shown.newMsgCount_ = 0;
        shown.tblMsgDetail_->reloadData();
        shown.scrollToBottom();
      });
      return;
    }
    // A reader further up keeps the position and sees a running total: 3 arrivals followed by 2
    // more show 5.
    screen.update([](MsgDetailViewController& shown) {
      shown.btnNewMsg_->setHidden(false);
      shown.btnNewMsg_->setTitle(std::to_string(shown.newMsgCount_), UIControlStateNormal);
    });
  }
  index.write(list);
  screen.update([](MsgDetailViewController& shown) { shown.tblMsgDetail_->reloadData(); });
  // Only the first load jumps to the newest message; after a pull for older ones the reader must
  // not be thrown back to the end.
  if (isFirst && !list.empty()) {
    tell(delegate);
    screen.update([](MsgDetailViewController& shown) { shown.scrollToBottom(); });
  }
  screen.update([](MsgDetailViewController& shown) { shown.updateEmptyState(); });
}

void MsgDetailViewController::scrollToBottom() {
  // Rows from a preceding reload have to be laid out first, or contentSize would still describe
  // the old content.
  tblMsgDetail_->layoutIfNeeded();
  const CGFloat content = tblMsgDetail_->contentSize().height;
  const CGFloat height = tblMsgDetail_->bounds().size.height;
  // Content of 1500 points in a table of 600 gives an offset of 900. Content that fits is left at
  // the top, as the difference would be negative.
  if (content > height) tblMsgDetail_->setContentOffset(CGPointMake(0, content - height), false);
}

bool MsgDetailViewController::isTableBottom() const {
  const CGFloat content = tblMsgDetail_->contentSize().height;
  // Row heights and offsets can be fractions, so less than one point counts as the bottom. Content
  // 1500, offset 899.6 and height 600 leave 0.4, which passes.
  return std::fabs(content - tblMsgDetail_->contentOffset().y - tblMsgDetail_->bounds().size.height) < 1.0;
}

void MsgDetailViewController::showNewMsg() {
  btnNewMsg_->setHidden(true);
  newMsgCount_ = 0;
  scrollToBottom();
}

void MsgDetailViewController::updateMessageStateByWeb() {
  // Acts on the message last tapped; before any tap there is no id and nothing to reload.
  if (!selectedMsgId_.empty()) requestGetSingleMsgDetail();
}

void MsgDetailViewController::requestGetSingleMsgDetail() {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(Value(kNoNetworkText));
    return;
  }
  Value body = Value::object();
  put(body, "bmr_user_id", userId());
  put(body, "msg_id", selectedMsgId_);
  const ScreenRef<MsgDetailViewController> screen(self());
  // The id is copied because another message may be chosen before the answer arrives.
  const std::string id = selectedMsgId_;
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-single-message-detail", body, "text",
      [screen, id](const WebService::Operation& operation, const Data&) {
        if (!operation || operation->statusCode() != 200) return;
        const std::optional<Value> answer = Utility::idWithJsonString(operation->responseString());
        if (!answer || !answer->is_object()) return;
        // The code sits inside data here, not beside success as counted expects, so the answer is
        // checked step by step. A field of the wrong type ends the handler without a change.
        const Value success = answer->value("success", Value());
        const Value data = answer->value("data", Value());
        if (!success.is_number() || success.get<double>() != 1 || !data.is_object()) return;
        const Value code = data.value("code", Value());
        const Value detail = data.value("detail", Value());
        if (!code.is_number() || code.get<double>() != 1 || !detail.is_object()) return;
        // Only the screen shows the change: the index is not rewritten for it.
        screen.update([&](MsgDetailViewController& shown) {
          // The message is looked up by id again because the list may have grown or shrunk during
          // the request. Replacing the entry keeps its place, and an entry without an id is no
          // match.
          for (Value& entry : shown.arrDetail_) {
            if (entry.is_object() && !text(entry, "msg_id").empty() && text(entry, "msg_id") == id) {
              entry = detail;
              shown.tblMsgDetail_->reloadData();
              return;
            }
          }
        });
      },
      [](const WebService::Operation&, const NSError&) {});
}

// Takes the last chosen message out of the shown list without a request to the server. The return
// straight after the erase matters, since erasing makes the iterator invalid.
void MsgDetailViewController::removeMessageByWeb() {
  if (selectedMsgId_.empty()) return;
  for (auto it = arrDetail_.begin(); it != arrDetail_.end(); ++it) {
    if (it->is_object() && !text(*it, "msg_id").empty() && text(*it, "msg_id") == selectedMsgId_) {
      arrDetail_.erase(it);
      tblMsgDetail_->reloadData();
      return;
    }
  }
}

// The row disappears only after the server has confirmed, so a refused or failed request leaves
// the list complete.
void MsgDetailViewController::deleteMessage(MsgDetailCell& cell) {
  if (!cell.msgid) return;
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(Value(kNoNetworkText));
    return;
  }
  // Copied because the cell may be reused for another message while the request runs.
  const std::string id = *cell.msgid;
  Value body = Value::object();
  put(body, "msg_id", id);
  put(body, "bmr_user_id", userId());
  put(body, "app_code", app_code);
  const ScreenRef<MsgDetailViewController> screen(self());
  WebService::request_server(
      Bmr_Host() + "/api/bmr/delete-message-detail", body, "text",
      [screen, messages = messages_, index = searchIndex(), delegate = delegate, id](
          const WebService::Operation& operation, const Data&) {
        screen.update([](MsgDetailViewController& shown) { shown.endPullRefresh(); });
        Value envelope;
        if (!counted(operation, &envelope)) return;
        // The server has deleted it: the list, the index and the messages tab follow, screen or not.
        Value& list = *messages;
        for (auto it = list.begin(); it != list.end(); ++it) {
          if (it->is_object() && text(*it, "msg_id") == id) {
            list.erase(it);
            screen.update([](MsgDetailViewController& shown) { shown.tblMsgDetail_->reloadData(); });
            // Leaves the loop at once, as the erase has made the iterator invalid.
            break;
          }
        }
        // Runs even when the id was no longer in the list, since the message has gone from the
        // server either way.
        tell(delegate);
        index.write(list);
      },
      [screen](const WebService::Operation&, const NSError& error) {
        screen.update([&](MsgDetailViewController& shown) { shown.toast(Value("错误:" + error.domain)); });
      });
}

std::string MsgDetailViewController::searchIndexPath() const {
  return documentsDirectory() + "/MessageSearchList_" + app_code + "_" + title_name + ".fastSearch";
}

// Takes a snapshot of the fields the index needs, so that it can be written later without the
// screen. An empty path in the result means that write does nothing.
MsgDetailViewController::SearchIndex MsgDetailViewController::searchIndex() const {
  SearchIndex index;
  // One found message and what came after it are not the app's list: the index keeps what it had.
  if (showOnlyOneMsg) return index;
  // The title is a file name part: a title that could leave the user's folder writes nothing.
  if (!Utility::isPlainPathComponent("MessageSearchList_" + app_code + "_" + title_name + ".fastSearch")) return index;
  index.path = searchIndexPath();
  index.header = Value::object();
  put(index.header, "appLogo", app_logo_url);
  index.header["isapp"] = is_app;
  put(index.header, "openurl", openurl);
  // Opening a native app takes its secret and its native record, so an entry with app_type 1
  // stores both, the record only when it is an object.
  if (app_type == 1) {
    put(index.header, "app_secret", app_secret);
    index.header["app_type"] = 1;
    if (native.is_object()) index.header["native"] = NSDictionary_URLEncoding::removeNullProperty(native);
  }
  return index;
}

// Replaces the whole file with the header and the full list, so a later write also covers changes
// made since the last one. The header is copied and can be used again.
void MsgDetailViewController::SearchIndex::write(const Value& list) const {
  if (path.empty()) return;
  Value whole = header;
  whole["msglist"] = list;
  FastCoder::archiveRootObject(whole, path);
}

void MsgDetailViewController::savelocalForSearch() { searchIndex().write(arrDetail_); }

// --- Menu bar ----------------------------------------------------------------------------------------------

std::string MsgDetailViewController::menuCachePath() const {
  return documentsDirectory() + "/" + userId() + "+" + app_code + ".fast";
}

// The name joins user and app, which keeps their menus apart. A name that is not a plain path
// component gives an empty string, and callers then do without a cache.
std::string MsgDetailViewController::menuCacheFile() const {
  return Utility::isPlainPathComponent(userId() + "+" + app_code + ".fast") ? menuCachePath() : std::string();
}

// Writes the present menu or, with false, loads the stored one. A stored menu that cannot be read
// becomes an empty array, so arrMenu_ stays an array. Without a usable file name it is left as it
// is.
void MsgDetailViewController::cacheMenu(bool write) {
  const std::string file = menuCacheFile();
  if (file.empty()) return;
  if (write) {
    FastCoder::archiveRootObject(arrMenu_, file);
    return;
  }
  const std::optional<Value> cached = CacheFiles::read(file, CacheFiles::isRecordList);
  arrMenu_ = cached ? *cached : Value::array();
}

void MsgDetailViewController::requestGetCustomMenu() {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(Value(kNoNetworkText));
    return;
  }
  Value body = Value::object();
  put(body, "tenant_id", tenant_id);
  put(body, "app_code", app_code);
  put(body, "bmr_user_id", userId());
  const ScreenRef<MsgDetailViewController> screen(self());
  // The cache path is worked out before the request, because the handler may run without the
  // screen. If the answer fails, the bar keeps the menu it already shows.
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-custom-menu", body, "text",
      [screen, file = menuCacheFile()](const WebService::Operation& operation, const Data&) {
        ConsoleLog::write("get-custom-menu: " + (operation ? operation->responseString() : std::string()));
        Value envelope;
        if (!counted(operation, &envelope)) return;
        const Value list = dict(envelope["data"]).value("list", Value());
        if (!list.is_array()) return;
        // The next opening starts from the server's menu, also when this one has been left.
        if (!file.empty()) FastCoder::archiveRootObject(list, file);
        screen.update([&](MsgDetailViewController& shown) {
          shown.arrMenu_ = list;
          shown.configH5CustomMenu();
        });
      },
      [](const WebService::Operation&, const NSError&) {});
}

// Fills the bar in one of three ways: the app's menu, two fixed buttons for kSecurityCode when
// there is no menu, or no bar at all. It runs for the stored menu and again for the server's, so
// the earlier buttons are removed first.
void MsgDetailViewController::configH5CustomMenu() {
  const auto children = viewCustomMenu_->subviews();
  for (const auto& child : children) child->removeFromSuperview();
  const CGFloat W = msgDetailScreenWidth();
  const CGSize bar = viewCustomMenu_->bounds().size;
  if (!arrMenu_.empty()) {
    setViewPostion(true);
    // Three entries on a 375-point screen get 125 points each and start at 0, 125 and 250.
    const CGFloat w = W / static_cast<CGFloat>(arrMenu_.size());
    for (std::size_t i = 0; i < arrMenu_.size() && i < 3; ++i) {
      const Value item = dict(arrMenu_[i]);
      auto button = UIButton::buttonWithType(UIButtonTypeCustom);
      // The tag is the entry's index in arrMenu_, which actionCustomMenuClick reads back.
      button->setTag(static_cast<long>(i));
      button->setTitle(text(item, "name"), UIControlStateNormal);
      button->titleLabel()->setFont(UIFont::systemFontOfSize(15));
      button->setTitleColor(menuTitleColor(), UIControlStateNormal);
      button->setFrame(CGRectMake(static_cast<CGFloat>(i) * w, 0, w, kMenuHeight));
      button->addTarget(self(), &MsgDetailViewController::actionCustomMenuClick, UIControlEventTouchUpInside);
      const Value childItems = item.value("_child", Value());
      // The icon marks an entry that opens a list of sub-entries instead of a page.
      if (childItems.is_array() && !childItems.empty()) {
        button->setImage(UIImage::imageNamed("msg_detail_menu"), UIControlStateNormal);
        button->setImageEdgeInsets(UIEdgeInsetsMake(0, -10, 0, 0));
      }
      viewCustomMenu_->addSubview(button);
      // Lines stand between neighbours and not after the last button: two entries get one line,
      // three get two.
      if (i < 2 && i + 1 < arrMenu_.size()) {
        auto line = UIView::create(CGRectMake(static_cast<CGFloat>(i + 1) * w, 0, 1, kMenuHeight));
        line->setBackgroundColor(lineColor());
        viewCustomMenu_->addSubview(line);
      }
    }
    return;
  }
  if (app_code == kSecurityCode) {
    setViewPostion(true);
    const auto make = [&](const char* title, CGFloat x, void (MsgDetailViewController::*action)()) {
      auto button = UIButton::buttonWithType(UIButtonTypeCustom);
      button->setFrame(CGRectMake(x, 0, bar.width / 2, bar.height));
      button->setTitle(title, UIControlStateNormal);
      button->titleLabel()->setFont(UIFont::systemFontOfSize(15));
      button->setTitleColor(menuTitleColor(), UIControlStateNormal);
      button->addTarget(self(), action, UIControlEventTouchUpInside);
      viewCustomMenu_->addSubview(button);
    };
    make("帐号与安全", 0, &MsgDetailViewController::btnSecurityTouchUpInside);
    auto line = UIView::create(CGRectMake(bar.width / 2, 0, 1, bar.height));
    line->setBackgroundColor(lineColor());
    viewCustomMenu_->addSubview(line);
    make("设备管理", bar.width / 2, &MsgDetailViewController::btnDeviceMngTouchUpInside);
    return;
  }
  // With nothing to offer, the bar is hidden and the list takes over its height.
  setViewPostion(false);
}

// Used for app types other than 0. One button fills the bar, and viewDidLoad calls this once, so
// there are no old buttons to remove.
void MsgDetailViewController::configNativeCustomMenu() {
  setViewPostion(true);
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(CGRectMake(0, 0, msgDetailScreenWidth(), viewCustomMenu_->bounds().size.height));
  button->setTitle("进入" + title_name, UIControlStateNormal);
  button->titleLabel()->setFont(UIFont::systemFontOfSize(15));
  button->setTitleColor(menuTitleColor(), UIControlStateNormal);
  button->addTarget(self(), &MsgDetailViewController::actionOpenNativeApp, UIControlEventTouchUpInside);
  viewCustomMenu_->addSubview(button);
}

void MsgDetailViewController::setViewPostion(bool shown) {
  menuShown_ = shown;
  layoutStream();
}

// Places the bar, the list and the new-message button from menuShown_ and the current bounds. The
// three depend on each other: the list ends where the bar begins, and the button stands 3 points
// above the bar or 24 above the list's end.
void MsgDetailViewController::layoutStream() {
  const CGRect bounds = view()->bounds();
  // A reader at the newest message stays there when the bar comes or goes.
  const bool atBottom = !arrDetail_.empty() && isTableBottom();
  // The bar and the list end above the home indicator.
  const CGFloat bottom = bounds.size.height - SafeArea::homeBandIn(*view());
  viewCustomMenu_->setHidden(!menuShown_);
  viewCustomMenu_->setFrame(CGRectMake(0, bottom - kMenuHeight, bounds.size.width, kMenuHeight));
  const CGFloat tableHeight = menuShown_ ? bottom - kMenuHeight : bottom;
  tblMsgDetail_->setFrame(CGRectMake(0, 0, bounds.size.width, tableHeight));
  const CGFloat buttonBottom = menuShown_ ? bottom - kMenuHeight - 3 : bottom - 24;
  // The button's right edge lies one point beyond the screen: on a width of 375 it starts at 336
  // and is 40 wide.
  btnNewMsg_->setFrame(CGRectMake(bounds.size.width + 1 - 40, buttonBottom - 35, 40, 35));
  // Uses the position read before the frames changed; with the new table height the same test
  // would give another answer.
  if (atBottom) scrollToBottom();
}

void MsgDetailViewController::actionCustomMenuClick(UIButton& sender) {
  const long tag = sender.tag();
  if (tag < 0 || static_cast<std::size_t>(tag) >= arrMenu_.size()) return;
  const Value item = dict(arrMenu_[tag]);
  const Value childItems = item.value("_child", Value());
  // An entry with sub-entries opens a popover and its own address is not used. Any other entry
  // opens its address directly.
  if (childItems.is_array() && !childItems.empty()) {
    std::vector<PopoverMenuItem> entries;
    const std::weak_ptr<MsgDetailViewController> weak = self();
    for (const Value& child : childItems) {
      // Copied into the handler, since arrMenu_ may be replaced by the server's menu while the
      // popover is open. The weak pointer keeps an open popover from holding the screen.
      const std::string url = text(child, "url");
      entries.push_back({nullptr, text(child, "name"), [weak, url] {
                           if (auto screen = weak.lock()) screen->openMenuH5(url);
                         }});
    }
    PopoverMenu::showFromView(std::static_pointer_cast<UIView>(sender.shared_from_this()), std::move(entries),
                              PopoverMenuStyleLight, false);
    return;
  }
  openMenuH5(text(item, "url"));
}

// Records the click and opens the page with the app's title and code. No message is involved, so
// unlike cell_click it hands over neither this screen nor share data.
void MsgDetailViewController::openMenuH5(const std::string& url) {
  Utility::saveEvens(std::string(kMenuEvent) + "_" + app_code, Value(), 0, 0, 0);
  auto page = MainViewController::create();
  page->setStartPage(Utility::makeUrl(Value(url)));
  page->setStrTitle(title_name);
  page->setApp_code(app_code);
  if (auto navigation = navigationController()) navigation->pushViewController(page, true);
}

void MsgDetailViewController::actionOpenNativeApp() {
  Utility::saveEvens(std::string(kMenuEvent) + "_" + app_code, Value(), 0, 0, 0);
  // The first two arguments are the message id and address when cell_click makes this call; left
  // empty, they name no message.
  AppNativeManager::nativeApp_click("", "", native, app_secret);
}

void MsgDetailViewController::btnSecurityTouchUpInside() {
  auto storyboard = UIStoryboard::storyboardWithName("SecurityViewController");
  auto screen = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
  // A missing storyboard or start screen makes the tap do nothing.
  if (!screen) return;
  screen->setHidesBottomBarWhenPushed(true);
  if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
}

void MsgDetailViewController::btnDeviceMngTouchUpInside() {
  auto storyboard = UIStoryboard::storyboardWithName("DeviceMngController");
  auto screen = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
  if (!screen) return;
  if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
}

void MsgDetailViewController::openLightAppSetting() {
  auto storyboard = UIStoryboard::storyboardWithName(LightAppSettingController::kStoryboard);
  auto settings = std::dynamic_pointer_cast<LightAppSettingController>(
      storyboard ? storyboard->instantiateInitialViewController() : nullptr);
  // The cast also gives null when the storyboard yields another type of screen. The fields are
  // filled before the push so that they are there when the settings appear.
  if (!settings) return;
  settings->app_name = title_name;
  settings->tenant_id = tenant_id;
  settings->app_code = app_code;
  settings->app_logo_url = app_logo_url;
  settings->avoid_disturbing = avoid_disturbing;
  if (auto navigation = navigationController()) navigation->pushViewController(settings, true);
}

// --- Cards ---------------------------------------------------------------------------------------------------

std::string MsgDetailViewController::getMsgContent(const Value& dictionary) {
  std::string content = text(dictionary, "content");
  std::string out;
  out.reserve(content.size());
  // Turns carriage returns into line feeds. Working byte by byte is harmless for UTF-8, where the
  // bytes of a longer character never equal a carriage return.
  for (char c : content) out += c == '\r' ? '\n' : c;
  return out;
}

void MsgDetailViewController::setAppIcon(const std::shared_ptr<MsgDetailCell>& cell) {
  // A measuring pass has no cell and no icon to set.
  if (!cell) return;
  cell->appIconImage()->setFrame(CGRectMake(12, 0, 40, 40));
  app_logo_url = Utility::noneNullString(Value(app_logo_url));
  UIImageView_WebCache::setImageWithURL(cell->appIconImage(), app_logo_url, UIImage::imageNamed("webapp_icon"));
}

// The bubble starts at 56, just right of the icon, which covers 12 to 52. On a 375-point screen it
// is 285 wide. A record without content still gives a bubble of 10 points, the bottom margin.
CGFloat MsgDetailViewController::setTextCell(const std::shared_ptr<MsgDetailCell>& cell, const Value& recordValue) {
  if (!recordValue.is_object()) return 0;
  auto card = cell ? cell->viewBg() : MsgBackView::initWithEmpty();
  card->delegate = std::weak_ptr<LinkLabelDelegate>(self());
  card->msg_type = text(recordValue, "msg_type");
  card->setInitData(56, msgDetailScreenWidth() - 90);
  setAppIcon(cell);
  if (cell) cell->appIconImage()->setHidden(false);
  const Value content = recordValue.value("msg_content", Value());
  if (content.is_object()) card->addSubHtmlLabel(getMsgContent(content), 14, "222222", 10);
  card->update(10, "ffffff", "d6d6d9");
  return card->frame().size.height;
}

// One article is stacked on the card like other content. Several use fixed geometry: a large
// picture for the first and a 65-point row for each of the rest. No articles give height 0.
CGFloat MsgDetailViewController::setNewsCell(const std::shared_ptr<MsgDetailCell>& cell, const Value& recordValue,
                                             long section) {
  if (!recordValue.is_object()) return 0;
  auto card = cell ? cell->viewBg() : MsgBackView::initWithEmpty();
  card->delegate = std::weak_ptr<LinkLabelDelegate>(self());
  card->msg_type = text(recordValue, "msg_type");
  const CGFloat W = msgDetailScreenWidth();
  card->setInitData(10, W - 20);
  if (cell) cell->appIconImage()->setHidden(true);
  const Value articles = array(dict(recordValue.value("msg_content", Value())).value("articles", Value()));
  if (articles.empty()) return 0;
  if (articles.size() == 1) {
    const Value& article = articles[0];
    if (!article.is_object()) {
      // A reused card would stay hidden, so cellForRowAtIndexPath shows it again before filling.
      card->setHidden(true);
      return 0;
    }
    // Added before the content so that it lies beneath, but framed after update, when the card's
    // height is known. In a measuring pass it is not added at all.
    auto button = cardButton(8, section * 1000);
    if (cell) {
      button->addTarget(self(), &MsgDetailViewController::btn_main_click, UIControlEventTouchUpInside);
      card->addSubview(button);
    }
    card->addSubImage(text(article, "picurl"), 0, 0);
    card->addSubLabel(text(article, "title"), UIFont::boldSystemFontOfSize(18), "111111", 3, 15, 0);
    card->addSubHtmlLabel(text(article, "description"), 14, "888888", 10);
    card->update(15, "ffffff", "d6d6d9");
    button->setFrame(CGRectMake(0, 0, card->frame().size.width, card->frame().size.height));
    return card->frame().size.height;
  }
  const CGFloat w = W - 20;
  const CGFloat H = w / 1.8f;
  // On a 375-point screen w is 355 and the picture about 197 high; three articles give about 197 +
  // 2 * 65 = 327. This needs no views, so both passes get the same height.
  const CGFloat height = H + 65 * static_cast<CGFloat>(articles.size() - 1);
  if (cell) {
    const Value first = dict(articles[0]);
    auto picture = UIImageView::create(CGRectMake(0, 0, w, H));
    picture->setTag(section * 1000);
    picture->setContentMode(UIViewContentModeScaleAspectFill);
    picture->setClipsToBounds(true);
    UIImageView_WebCache::setImageWithURL(picture, text(first, "picurl"), UIImage::imageNamed("default_big"));
    // An image view ignores touches unless this is switched on, and the recognizer would get none.
    picture->setUserInteractionEnabled(true);
    const std::weak_ptr<MsgDetailViewController> weak = self();
    const long tag = section * 1000;
    // The record is looked up when the tap comes, from the tag: tag / 1000 is the section and the
    // remainder 0 is the first article. The weak pointer avoids a cycle, as the screen owns this
    // view through its table.
    picture->addGestureRecognizer(UITapGestureRecognizer::create([weak, tag](UIGestureRecognizer&) {
      auto screen = weak.lock();
      if (screen) screen->cell_click(screen->record(tag / 1000), tag);
    }));
    card->addSubview(picture);
    const std::string title = text(first, "title");
    if (!title.empty()) {
      auto shade = ShadeView::create(CGRectMake(0, H - 85, w, 85));
      shade->setBackgroundColor(UIColor::clearColor());
      // The shade lies over the lower part of the picture, so taps have to pass through it.
      shade->setUserInteractionEnabled(false);
      card->addSubview(shade);
      const UIFont font = UIFont::systemFontOfSize(18);
      NSAttributeDictionary measure;
      measure.font = font;
      // The title's measured height plus 22 points places the label on the picture's lower edge:
      // text 44 high gives a label of 66 that starts at H - 66.
      const CGFloat h = 22 + std::ceil(NSStringDrawing::boundingRectWithSize(title, CGSizeMake(w - 40, 100000),
                                                                             NSStringDrawingUsesLineFragmentOrigin,
                                                                             measure)
                                           .size.height);
      auto label = UILabel::create(CGRectMake(20, H - h, w - 40, h));
      label->setBackgroundColor(UIColor::clearColor());
      label->setNumberOfLines(3);
      label->setAttributedText(spacedText(title, font, UIColor::whiteColor()));
      card->addSubview(label);
    }
    for (std::size_t i = 1; i < articles.size(); ++i) {
      const Value article = dict(articles[i]);
      // The second article starts directly below the picture and each later one 65 points further
      // down. The tag adds the article's index, so article 2 of section 3 gets 3002.
      const CGFloat y = H + 65 * static_cast<CGFloat>(i - 1);
      auto button = cardButton(2, section * 1000 + static_cast<long>(i));
      button->setFrame(CGRectMake(0, y, w, 65));
      button->addTarget(self(), &MsgDetailViewController::btn_main_click, UIControlEventTouchUpInside);
      card->addSubview(button);
      const std::string articleTitle = text(article, "title");
      if (!articleTitle.empty()) {
        // With w at 355 the title runs from 20 to 270 and the 45-point thumbnail from 290 to 335.
        // This leaves 20 points between them and at each side.
        auto label = UILabel::create(CGRectMake(20, y, w - 105, 65));
        label->setBackgroundColor(UIColor::clearColor());
        label->setNumberOfLines(2);
        label->setUserInteractionEnabled(false);
        label->setAttributedText(spacedText(articleTitle, UIFont::systemFontOfSize(16),
                                            UIColor::colorWithRed(17 / 255.0, 17 / 255.0, 17 / 255.0, 1)));
        card->addSubview(label);
      }
      auto thumb = UIImageView::create(CGRectMake(w - 65, y + 10, 45, 45));
      thumb->setUserInteractionEnabled(false);
      UIImageView_WebCache::setImageWithURL(thumb, text(article, "picurl"), UIImage::imageNamed("default_small"));
      card->addSubview(thumb);
      // The last row gets no line, since the card's edge follows it.
      if (i + 1 < articles.size()) {
        auto line = UIView::create(CGRectMake(20, y + 65, w - 105, 1));
        line->setBackgroundColor(UIColor::colorWithRed(238 / 255.0, 238 / 255.0, 238 / 255.0, 1));
        card->addSubview(line);
      }
    }
  }
  // This layout does not advance currentTopPos, so update would set a wrong height; the frame and
  // colours are set one by one instead.
  card->setFrame(CGRectMake(10, 0, w, height));
  card->setHeaderColor("ffffff");
  card->setBorderColor(hex("d6d6d9"));
  return height;
}

// Stacks heading, title, text, form rows, a large number, pills, status and the detail row in that
// order. Fields missing from the message are passed over without leaving a gap. dict and array
// turn absent parts into empty ones, so no level needs its own check.
CGFloat MsgDetailViewController::setOaCell(const std::shared_ptr<MsgDetailCell>& cell, const Value& recordValue) {
  auto card = cell ? cell->viewBg() : MsgBackView::initWithEmpty();
  card->delegate = std::weak_ptr<LinkLabelDelegate>(self());
  card->msg_type = text(recordValue, "msg_type");
  card->setInitData(15, msgDetailScreenWidth() - 30);
  if (cell) cell->appIconImage()->setHidden(true);
  const Value content = dict(recordValue.value("msg_content", Value()));
  const Value head = dict(content.value("head", Value()));
  const Value body = dict(content.value("body", Value()));
  // The fixed 40 points equal the height of the header band that drawRect paints, and the white
  // text is meant to stand on it.
  card->addSubLabel(text(head, "text"), UIFont::boldSystemFontOfSize(17), "ffffff", 1, 0, 40);
  card->addSubLabel(text(body, "title"), UIFont::boldSystemFontOfSize(15), "000000", 3, 15, 0);
  card->addSubHtmlLabel(getMsgContent(body), 14, "666666", 15);
  for (const Value& entry : array(body.value("form", Value()))) {
    if (!entry.is_object()) continue;
    card->addSubAttributeLable(text(entry, "key"), text(entry, "value"), std::vector<std::string>{"858e99", "222222"},
                               std::vector<CGFloat>{14, 14}, 5);
  }
  const Value rich = dict(body.value("rich", Value()));
  if (!text(rich, "num").empty()) {
    // Number and unit share a line, and the height is measured in the number's 30-point font.
    card->addSubAttributeLable(text(rich, "num"), text(rich, "unit"), std::vector<std::string>{"6d7279", "6d7279"},
                               std::vector<UIFont>{UIFont::fontWithName("Helvetica-Bold", 30), UIFont::systemFontOfSize(14)},
                               0);
  }
  card->addFilecountAndRelation(body.value("file_count", Value()), body.value("relation", Value()));
  const Value status = body.value("ywstatus", Value());
  if (status.is_object()) card->addSubLabel(text(status, "text"), 15, text(status, "color"), 1, 10, 21L);
  card->addDetail(text(content, "message_url"));
  // The band's colour comes from the message; white or an empty colour gives no band.
  card->update(10, text(head, "bgcolor"), "d6d6d9");
  return card->frame().size.height;
}

void MsgDetailViewController::btn_main_click(UIButton& sender) {
  const long tag = sender.tag();
  // A tag of 2003 means section 2, article 3. A section that has gone meanwhile gives an empty
  // record, which opens nothing.
  cell_click(record(tag / 1000), tag);
}

// Finds the address and the share texts by message kind, then opens them by app type. The id is
// stored before any early return, so even a tap that opens nothing changes the selected message.
void MsgDetailViewController::cell_click(const Value& recordValue, long tag) {
  const int shareType = ValueFields::wholeNumber<int>(recordValue, "share_type", 1);
  selectedMsgId_ = text(recordValue, "msg_id");
  std::string address, title, shareTitle, shareDescription, sharePicture;
  const std::string kind = text(recordValue, "msg_type");
  const Value content = dict(recordValue.value("msg_content", Value()));
  // Share title, description and picture are filled for share types 0 and 2. A missing type counts
  // as 1, which leaves them empty.
  const bool shares = shareType == 0 || shareType == 2;
  if (kind == "news") {
    const Value articles = array(content.value("articles", Value()));
    // -1 and other tags that name no article open nothing rather than a wrong one.
    const long index = articles.size() == 1 ? 0 : (tag >= 0 ? tag % 1000 : -1);
    if (index < 0 || static_cast<std::size_t>(index) >= articles.size()) return;
    const Value article = dict(articles[index]);
    address = text(article, "url");
    title = text(article, "title");
    if (shares) {
      if (!text(article, "picurl").empty()) sharePicture = text(article, "picurl");
      shareTitle = title;
      shareDescription = NSString_VTCategory::clearHtml(text(article, "description"));
    }
  } else if (kind == "oa") {
    address = text(content, "message_url");
    title = text(dict(content.value("head", Value())), "text");
    const Value body = content.value("body", Value());
    if (shares && body.is_object()) {
      shareTitle = text(body, "title");
      shareDescription = NSString_VTCategory::clearHtml(text(body, "content"));
    }
  }
  // Kinds other than news and oa set no address and so stop here, before an event is recorded.
  if (address.empty()) return;
  Utility::saveEvens(std::string(kOpenEvent) + "_" + app_code,
                     Value{{"id", selectedMsgId_}, {"title", title}, {"url", address}}, 0, 0, 0);
  if (app_type == 0) {
    auto page = MainViewController::create();
    page->setHidesBottomBarWhenPushed(true);
    // The page gets this screen as well as the address, so that it can reach the message it was
    // opened from.
    page->setMsg_detail_vc(self());
    page->setApp_code(app_code);
    page->setStartPage(Utility::makeUrl(Value(address)));
    page->setShareType(shareType);
    page->setShareImageUrl(sharePicture);
    page->setShareTitle(shareTitle);
    page->setShareDescription(shareDescription);
    if (auto navigation = navigationController()) navigation->pushViewController(page, true);
  } else if (app_type == 1) {
    AppNativeManager::nativeApp_click(selectedMsgId_, address, native, app_secret);
  }
}

// A link inside a message opens as a web page whatever the app type is, and carries no share data.
void MsgDetailViewController::didSelectLinkWithURL(LinkLabel&, const std::string& url) {
  auto page = MainViewController::create();
  page->setHidesBottomBarWhenPushed(true);
  page->setMsg_detail_vc(self());
  page->setStartPage(Utility::makeUrl(Value(url)));
  if (auto navigation = navigationController()) navigation->pushViewController(page, true);
}

// --- Table ---------------------------------------------------------------------------------------------------

NSInteger MsgDetailViewController::numberOfSectionsInTableView(UITableView&) {
  // Each message is a section of its own, so that its time can stand above it as the section
  // header.
  return static_cast<NSInteger>(arrDetail_.size());
}

NSInteger MsgDetailViewController::numberOfRowsInSection(UITableView&, NSInteger) { return arrDetail_.empty() ? 0 : 1; }

// The time pill covers 10 to 30, which leaves 10 points before the card.
CGFloat MsgDetailViewController::heightForHeaderInSection(UITableView&, NSInteger) { return 40; }

// No gap after a card: the least height a grouped table takes for "none".
CGFloat MsgDetailViewController::heightForFooterInSection(UITableView&, NSInteger) {
  return std::numeric_limits<CGFloat>::min();
}

std::shared_ptr<UIView> MsgDetailViewController::viewForHeaderInSection(UITableView&, NSInteger section) {
  if (section < 0 || static_cast<std::size_t>(section) >= arrDetail_.size()) return nullptr;
  const CGFloat W = msgDetailScreenWidth();
  auto header = UIView::create(CGRectMake(0, 0, W, 30));
  header->setBackgroundColor(UIColor::clearColor());
  const std::string time = text(record(section), "msg_time");
  const std::string shown = time.empty() ? "" : Utility::descriptionForDateString(time);
  NSAttributeDictionary attributes;
  attributes.font = UIFont::systemFontOfSize(13);
  const CGFloat tw = std::ceil(NSStringDrawing::sizeWithAttributes(shown, attributes).width);
  // The pill is centred with 3 points on each side of the text: a text 60 wide on a 375-point
  // screen gives x = 187.5 - 30 - 3 = 154.5 and a width of 66.
  auto pill = UIView::create(CGRectMake(W / 2 - tw / 2 - 3, 10, tw + 6, 20));
  pill->layer().setCornerRadius(5);
  pill->layer().setMasksToBounds(true);
  pill->setBackgroundColor(UIColor::colorWithRed(198 / 255.0, 199 / 255.0, 200 / 255.0, 1));
  auto label = UILabel::create(CGRectMake(0, 0, tw + 6, 20));
  label->setTextColor(UIColor::whiteColor());
  label->setFont(UIFont::systemFontOfSize(13));
  label->setTextAlignment(NSTextAlignmentCenter);
  label->setBackgroundColor(UIColor::clearColor());
  label->setText(shown);
  pill->addSubview(label);
  header->addSubview(pill);
  return header;
}

// Passing a null cell runs the same layout on a measuring card, so a change to one of the setters
// alters height and content together. An unknown kind gets 0, matching the empty frame it is given
// in cellForRowAtIndexPath.
CGFloat MsgDetailViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  const Value recordValue = record(indexPath.section());
  const std::string kind = text(recordValue, "msg_type");
  if (kind == "text") return setTextCell(nullptr, recordValue);
  if (kind == "oa") return setOaCell(nullptr, recordValue);
  if (kind == "news") {
    const Value articles = array(dict(recordValue.value("msg_content", Value())).value("articles", Value()));
    return articles.empty() ? 0 : setNewsCell(nullptr, recordValue, indexPath.section());
  }
  return 0;
}

std::shared_ptr<UITableViewCell> MsgDetailViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                             const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<MsgDetailCell>(
      tableView.dequeueReusableCellWithIdentifier(MsgDetailCell::kIdentifier, indexPath));
  if (!cell) return nullptr;
  const long section = indexPath.section();
  cell->setBackgroundColor(UIColor::clearColor());
  // Without a delegate the cell offers no delete menu, so a single message cannot be deleted from
  // here.
  cell->delegate = showOnlyOneMsg ? std::weak_ptr<MsgDetailCellDelegate>()
                                  : std::weak_ptr<MsgDetailCellDelegate>(self());
  cell->setTag(section);
  cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
  auto card = cell->viewBg();
  // A reused cell still carries the views of its last message, and the new ones would be stacked
  // on top of them.
  card->reset();
  card->setHidden(false);
  card->delegate = std::weak_ptr<LinkLabelDelegate>(self());
  // Set before the card draws, as drawRect decides by it whether to paint the watermark.
  card->app_code = app_code;
  const Value recordValue = record(section);
  // A record without an id names no message: its card offers nothing to delete.
  const std::string id = text(recordValue, "msg_id");
  cell->msgid = id.empty() ? std::nullopt : std::optional<std::string>(id);
  // Hidden for every kind first; setTextCell is the one that shows it again.
  cell->appIconImage()->setHidden(true);
  const std::string kind = text(recordValue, "msg_type");
  if (kind == "oa") {
    // The button goes in first so that it lies under the content, and gets its frame after
    // setOaCell has fixed the card's height.
    auto button = cardButton(8, section * 1000);
    button->addTarget(self(), &MsgDetailViewController::btn_main_click, UIControlEventTouchUpInside);
    card->addSubview(button);
    setOaCell(cell, recordValue);
    button->setFrame(CGRectMake(0, 0, card->frame().size.width, card->frame().size.height));
  } else if (kind == "news") {
    setNewsCell(cell, recordValue, section);
  } else if (kind == "text") {
    setTextCell(cell, recordValue);
  } else {
    card->setFrame(CGRectZero);
  }
  // A row past the old count is a new message coming into view, so the counter has done its work.
  // With 20 old messages, section 20 is the first to satisfy 21 > 20.
  if (section + 1 > oldMsgCount_) {
    btnNewMsg_->setHidden(true);
    newMsgCount_ = 0;
  }
  return cell;
}

void MsgDetailViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  if (auto cell = std::dynamic_pointer_cast<MsgDetailCell>(tableView.cellForRowAtIndexPath(indexPath))) {
    selectedMsgId_ = cell->msgid.value_or("");
  }
  const Value recordValue = record(indexPath.section());
  // Text bubbles have no address of their own, and their links are handled by
  // didSelectLinkWithURL. The tag -1 names no article, so a tap beside the buttons opens an oa
  // message or a lone article but none of several.
  if (text(recordValue, "msg_type") != "text") cell_click(recordValue, -1);
}
