/*
 * Shows the thread list and keeps it current from two sources, the app server's polled answers and
 * the IM conversations. Both land in lists_, a state shared with background work and guarded by a
 * mutex; a serial queue merges them, and the result returns to the main queue, where publish and
 * showList replace arrAll_ and reload the table. Each source has a stamp of its newest refresh,
 * and work carrying an older stamp is dropped. Pins live in the user defaults and take effect at
 * the next merge. Background blocks hold lists_ strongly and the screen weakly, so they can finish
 * after the screen has gone.
 */
#include "app/messages/MessageViewController.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/chatkit/EaseConvertToCommonEmoticonsHelper.h"
#include "app/contacts/ContactCell.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/ScreenRef.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/SafeArea.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTSessionManager.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/im/ImManager.h"
#include "app/messages/LightAppSettingController.h"
#include "app/messages/MessageCell.h"
#include "app/messages/MessageThreadList.h"
#include "app/scan/NavTitleView.h"
#include "app/shell/AppDelegate.h"
#include "app/web/MainViewController.h"
#include "app/search/VoiceController.h"
#include "app/workbench/UsualViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/device/AVAudioSession.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSTimer.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/PopoverMenu.h"
#include "platform/uikit/RefreshHeader.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UILocalNotification.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewRowAction.h"

namespace {

using MessageThreadList::integer;
using MessageThreadList::text;

constexpr const char* kImEnableKey = "ud_im_enable";

using ValueFields::isOne;

// Kept in a function so it exists from its first use, whatever the order of start-up. While no
// factory is set, searchAction does nothing.
MessageViewController::SearchScreenFactory& searchFactory() {
  static MessageViewController::SearchScreenFactory factory;
  return factory;
}

// When set, it replaces ImManager as the builder of the IM rows. It is read without a lock on a
// background queue in getImMsgList, so set it before a screen starts to load.
MessageViewController::ConversationSource& conversationSource() {
  static MessageViewController::ConversationSource source;
  return source;
}

}  // namespace

void MessageViewController::setConversationSource(ConversationSource source) {
  conversationSource() = std::move(source);
}

void MessageViewController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return MessageViewController::create(); });
  MsgDetailViewController::registerStoryboard();
  LightAppSettingController::registerStoryboard();
  // Lets the workbench open a message stream without going through this screen. Such a stream gets
  // no delegate, app_type, app_secret or native value here; openMsgDetail sets those for streams
  // opened from the list.
  WorkbenchHelper::setMessageStreamFactory([](const WorkbenchHelper::MessageStream& opened) {
    auto stream = MsgDetailViewController::create();
    stream->title_name = opened.title_name;
    stream->app_code = opened.app_code;
    stream->tenant_id = opened.tenant_id;
    stream->app_logo_url = opened.app_logo_url;
    stream->is_app = opened.is_app;
    stream->openurl = opened.openurl;
    stream->avoid_disturbing = opened.avoid_disturbing;
    return std::static_pointer_cast<UIViewController>(stream);
  });
}

void MessageViewController::setSearchScreenFactory(SearchScreenFactory factory) {
  searchFactory() = std::move(factory);
}

MessageViewController::~MessageViewController() {
  // The timer repeats and its block holds the screen only weakly, so invalidating it is what ends
  // the ticking.
  if (timer_poll_) timer_poll_->invalidate();
  // The observers are registered under the bare `this`, which must not stay in the center once the
  // object is gone.
  NSNotificationCenter::defaultCenter().removeObserver(this);
}

double MessageViewController::nowMilliseconds() {
  return static_cast<double>(NSDate::millisecondsSince1970(Clock::current().now()));
}

std::string MessageViewController::userId() const {
  return NSUserDefaults::standardUserDefaults().stringForKey(kUserDefaultsBmrUserId);
}

// --- Set-up --------------------------------------------------------------------------------------------

void MessageViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  auto me = self();
  if (auto navigation = navigationController()) setNavBarBottomLine(navigation->navigationBar(), "ffffff");
  ImManager::sharedInstance().client().chatManager().addDelegate(std::weak_ptr<IMChatManagerDelegate>(me));
  arrAll_.clear();

  navigationItem().setLeftBarButtonItem(nullptr);
  navigationItem().setHidesBackButton(true);
  // The title view comes from a nib; when that cannot be loaded or is of another class, the plain
  // text title takes its place.
  if (auto title = std::dynamic_pointer_cast<NavTitleView>(BaseView::initFromNibNamed(NavTitleView::kNibName))) {
    title->setData(std::string(kTitle));
    navigationItem().setTitleView(title);
  } else {
    navigationItem().setTitle(kTitle);
  }

  const CGRect bounds = view()->bounds();
  const CGSize screen = UIScreen::mainScreen().bounds().size;
  const CGFloat W = screen.width;
  sBar_ = VantrelSearchBar::create(CGRectMake(0, 0, bounds.size.width, 44));
  sBar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  sBar_->setDelegate(std::weak_ptr<UISearchBarDelegate>(me));
  view()->addSubview(sBar_);
  // The table starts under the 44 point search bar and gives up the same 44 points of height, so
  // both together fill the view.
  tblMsg_ = UITableView::create(CGRectMake(0, 44, bounds.size.width, bounds.size.height - 44));
  tblMsg_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tblMsg_->setBackgroundColor(UIColor::whiteColor());
  tblMsg_->registerCell(MessageCell::kIdentifier, [](const std::string& id) { return MessageCell::create(id); });
  tblMsg_->setDataSource(std::weak_ptr<UITableViewDataSource>(me));
  tblMsg_->setDelegate(std::weak_ptr<UITableViewDelegate>(me));
  view()->addSubview(tblMsg_);

  // Centres the 118 point picture in the space between the top bars and the tab bar. With a screen
  // 667 high and bars of 64 and 49, y is (667 - 64 - 49 - 118) / 2 = 218, and the label starts 6
  // points under the picture, at 342.
  const CGFloat y = (screen.height - SafeArea::topBars() - SafeArea::tabBar() - 118) / 2;
  imgNull_ = UIImageView::createWithImage(UIImage::imageNamed("msg_null_data"));
  imgNull_->setFrame(CGRectMake((W - 118) / 2, y, 118, 118));
  imgNull_->setHidden(true);
  lblNull_ = UILabel::create(CGRectMake(0, y + 118 + 6, W, 30));
  lblNull_->setBackgroundColor(UIColor::clearColor());
  lblNull_->setFont(UIFont::systemFontOfSize(17));
  lblNull_->setTextAlignment(NSTextAlignmentCenter);
  lblNull_->setTextColor(UIColor_HexRGB::colorFromHexRGB("888888"));
  lblNull_->setText(kEmptyText);
  lblNull_->setHidden(true);
  // Both are subviews of the table, so they move with it when the empty list is pulled down to
  // refresh.
  tblMsg_->addSubview(imgNull_);
  tblMsg_->addSubview(lblNull_);

  // The microphone at the bar's right end.
  auto voice = UIButton::buttonWithType(UIButtonTypeCustom);
  voice->setFrame(CGRectMake(W - 60, 0, 60, 44));
  voice->setBackgroundColor(UIColor::clearColor());
  voice->setImage(UIImage::imageNamed("microphone_icon"), UIControlStateNormal);
  voice->setImageEdgeInsets(UIEdgeInsetsMake(0, 5, 0, 0));
  voice->addTarget(me, &MessageViewController::voiceClick, UIControlEventTouchUpInside);
  sBar_->addSubview(voice);

  // An empty footer keeps the table from drawing separator lines for rows that do not exist.
  tblMsg_->setTableFooterView(UIView::create());
  tblMsg_->setShowsVerticalScrollIndicator(false);
  tblMsg_->setSeparatorInset(UIEdgeInsetsMake(0, 70, 0, 0));
  // The screen holds the table and the table holds the header, so a strong capture in the header's
  // block would keep the screen alive for good. The observers below use the same weak pointer.
  const std::weak_ptr<MessageViewController> weak = me;
  tblMsg_->addSubview(RefreshHeader::headerWithRefreshingBlock([weak] {
    if (auto screen = weak.lock()) screen->refreshServerList();
  }));

  // The order matters. load() puts the reading of the cache on the serial queue, and only then
  // does `loaded` open the way for merges, which therefore queue up behind it. Until it is set,
  // mergeData and takeServerAnswer return at once and getImMsgList keeps its rows without merging.
  load();
  tblMsg_->reloadData();
  lists_->loaded = true;
  refreshServerList();

  NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
  center.addObserver(this, kNeedUpdateNotification, [weak](const NSNotification&) {
    if (auto screen = weak.lock()) screen->needRefreshMsgListByWebview();
  });
  for (const char* name : {kUserInfoChangedNotification, kGroupNameChangedNotification}) {
    center.addObserver(this, name, [weak](const NSNotification&) {
      // Hops to the main queue before touching the screen, so these notices may be posted from
      // another thread.
      DispatchQueue::main().async([weak] {
        if (auto screen = weak.lock()) screen->getImUserInfoSuccess();
      });
    });
  }
  // Posted by the IM sign-in from a background queue.
  center.addObserver(this, ImManager::kLoginSuccessNotification, [weak](const NSNotification&) {
    DispatchQueue::main().async([weak] {
      if (auto screen = weak.lock()) screen->refreshTbl();
    });
  });
  center.addObserver(this, kClearBadgeNotification, [weak](const NSNotification&) {
    if (auto screen = weak.lock()) screen->clearBadgeQVZ();
  });
  center.addObserver(this, ImManager::kDeleteMsgNotification, [weak](const NSNotification& note) {
    if (auto screen = weak.lock()) screen->deleteImMsg(note);
  });
  center.addObserver(this, kChatByAvatarNotification, [weak](const NSNotification& note) {
    const std::string id = note.objectString();
    if (auto screen = weak.lock()) screen->openChatByImId(id);
  });

  dicTip_ = Value::object();
  navigationItem().setRightBarButtonItem(
      VTCustomUI::rightItem(VTCustomUI::Action(me, &MessageViewController::actionAdd), UIImage::imageNamed("icon_msg_add")));
}

void MessageViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  // The flag is set by needRefreshMsgListByWebview while another page may be in front, so the
  // server is asked once on return, however many notices came. The IM rows are rebuilt at every
  // appearance.
  if (refreshWhenAppear_) {
    refreshWhenAppear_ = false;
    refreshServerList();
  }
  refreshImRows();
}

// Sets the stamp first and then sends the request with a time that is equal or slightly later.
// Staleness is tested with a strict "greater than", so a refresh does not overtake itself, while a
// later one overtakes it.
void MessageViewController::refreshServerList() {
  setTimestamp_msg_vantrel(nowMilliseconds());
  requestGetMsgList(nowMilliseconds());
}

void MessageViewController::refreshImRows() {
  setTimestamp_msg_im(nowMilliseconds());
  getImMsgList(nowMilliseconds());
}

void MessageViewController::scheduleImRefresh() {
  // Gathers a burst of IM events into one refresh: twenty calls before the main queue gets its
  // turn set the flag once and queue one block.
  if (std::exchange(imRefreshScheduled_, true)) return;
  DispatchQueue::main().async([weak = std::weak_ptr<MessageViewController>(self())] {
    auto screen = weak.lock();
    if (!screen) return;
    // Cleared before the refresh starts, so an event that comes from here on schedules a new one
    // and is not lost.
    screen->imRefreshScheduled_ = false;
    screen->refreshImRows();
  });
}

void MessageViewController::endPullRefresh() {
  if (auto header = tblMsg_ ? RefreshHeader::headerOf(*tblMsg_) : nullptr) header->endRefreshing();
}

void MessageViewController::showNullIfEmpty() {
  const bool empty = arrAll_.empty();
  if (imgNull_) imgNull_->setHidden(!empty);
  if (lblNull_) lblNull_->setHidden(!empty);
}

// --- Server rows, IM rows and the merge --------------------------------------------------------------------

Value MessageViewController::arrAll() const { return MessageThreadList::valueOf(arrAll_); }

Value MessageViewController::arrMsg() const {
  // The background queue swaps this list, so it is copied out under the lock.
  std::lock_guard<std::mutex> lock(lists_->mutex);
  return MessageThreadList::valueOf(lists_->arrMsg);
}

Value MessageViewController::arrIM() const {
  std::lock_guard<std::mutex> lock(lists_->mutex);
  return MessageThreadList::valueOf(lists_->arrIM);
}

// Serial, so the cache read, the server answers, the merges and the badge clearing run one after
// another in the order they were queued.
MessageViewController::ListState::ListState() : queue(DispatchQueue::createSerial("chengfan.messages.merge")) {}

// Gives an empty dictionary for an index out of range, a null row or an entry that is no
// dictionary; a negative index becomes a huge size_t and fails the same test. The reference points
// into arrAll_ and lasts only until that row or the list is replaced.
const Value& MessageViewController::rowAt(std::size_t index) const {
  static const Value empty = Value::object();
  return index < arrAll_.size() && arrAll_[index] && arrAll_[index]->is_object() ? *arrAll_[index] : empty;
}

// Returns true only when a request was sent. These checks stand before stopTimer, so a poll
// refused because the app is inactive or offline leaves the repeating timer running, and the next
// tick tries again.
bool MessageViewController::requestGetMsgList(double stamp) {
  auto app = AppDelegate::shared();
  if (!app || app->appStatus() != AppDelegate::kAppStatusActive) return false;
  if (!VTSessionManager::sharedInstance().isLogined()) return false;
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    endPullRefresh();
    toast(Value(kNoNetworkText));
    return false;
  }
  // No poll may start while this request is out; answerGetMsgList starts the timer again after it
  // has dealt with the answer.
  stopTimer();
  const std::weak_ptr<MessageViewController> weak = self();
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-message-list", Value{{"bmr_user_id", userId()}}, "text",
      [weak, stamp](const WebService::Operation& operation, const Data&) {
        if (auto screen = weak.lock()) screen->answerGetMsgList(operation, stamp);
      },
      [weak, stamp](const WebService::Operation&, const NSError&) {
        auto screen = weak.lock();
        if (!screen) return;
        screen->endPullRefresh();
        // A failed request brings no rows, so the lists already held are merged again, unless a
        // newer refresh has begun.
        if (screen->timestamp_msg_vantrel() > stamp) return;
        screen->mergeData(stamp, screen->timestamp_msg_im());
      });
  return true;
}

void MessageViewController::answerGetMsgList(const WebService::Operation& operation, double stamp) {
  endPullRefresh();
  // Without a good answer the list stays as it is, and only the next poll is arranged.
  if (!operation || operation->statusCode() != 200) {
    addGetMsgListTimer();
    return;
  }
  // A newer refresh has started: its answer decides.
  if (timestamp_msg_vantrel() > stamp) return;
  takeServerAnswer(operation, stamp);
  addGetMsgListTimer();
}

void MessageViewController::takeServerAnswer(const WebService::Operation& operation, double stamp) {
  if (!lists_->loaded) return;
  // The stream being read, looked up now: the thread it reads shows no unread count.
  std::weak_ptr<MsgDetailViewController> stream;
  // Read here because the navigation stack belongs to the main thread. The queued block gets a
  // copy of the code and does not look at the stream itself.
  std::optional<std::string> streamCode;
  if (auto navigation = navigationController()) {
    for (const auto& screen : navigation->viewControllers()) {
      if (auto found = std::dynamic_pointer_cast<MsgDetailViewController>(screen)) {
        stream = found;
        streamCode = found->app_code;
        break;
      }
    }
  }
  const std::weak_ptr<MessageViewController> weak = self();
  // The answer is parsed on the serial queue, since a long list would hold up the main thread. The
  // request is built now, so user, cache path and stamps are those of this moment.
  lists_->queue->async([lists = lists_, weak, operation, stream, streamCode,
                        request = mergeRequest(stamp, timestamp_msg_im())] {
    MessageThreadList::ServerAnswer answer = MessageThreadList::readServerAnswer(operation->responseString());
    bool tellStream = false;
    if (answer.accepted) {
      // Only a row with a count above 0 is cleared here, so an index of 0 or more also means that
      // the open stream has something new to fetch.
      if (streamCode) tellStream = MessageThreadList::clearCount(answer.rows, *streamCode, true) >= 0;
      MessageThreadList::Rows rows;
      {
        std::lock_guard<std::mutex> lock(lists->mutex);
        // Rows equal to the held ones keep their old pointers, which lets the cache writer see by
        // identity what has changed.
        rows = MessageThreadList::keepUnchanged(std::move(answer.rows), lists->arrMsg);
        // The list it replaces is freed here, after the lock, not on the main thread.
        lists->arrMsg.swap(rows);
      }
    }
    // Runs for a refused answer too, which has left arrMsg untouched, so the merge then works with
    // the previous server rows.
    std::optional<Merged> merged = mergeLists(*lists, request);
    DispatchQueue::main().async([weak, accepted = answer.accepted, tip = std::move(answer.tip), tellStream, stream,
                                 merged = std::move(merged), request]() mutable {
      auto screen = weak.lock();
      if (!screen) return;
      // The tip is taken from an accepted answer even when the merge was overtaken and `merged` is
      // empty. A refused answer leaves the tip alone.
      if (accepted) {
        if (tip.is_object()) {
          screen->dicTip_["tip_id"] = Utility::noneNullString(tip.value("tip_id", Value()));
          screen->dicTip_["tip_content"] = Utility::noneNullString(tip.value("tip_content", Value()));
        } else {
          // Reset to an empty dictionary and not to null, because the tip readers call value() on
          // it, and that needs an object.
          screen->dicTip_ = Value::object();
        }
      }
      if (tellStream) screen->handle_msg_detail(stream);
      if (merged) screen->publish(std::move(*merged), request.tsVantrel, request.tsIm);
    });
  });
}

void MessageViewController::handle_msg_detail(const std::weak_ptr<MsgDetailViewController>& stream) {
  // Its thread's count was cleared as the answer was read; the stream fetches what is new.
  if (auto open = stream.lock()) open->showNewMessageButton();
}

void MessageViewController::addGetMsgListTimer() {
  // Ends the previous timer first, so at most one poll timer is running.
  stopTimer();
  const std::weak_ptr<MessageViewController> weak = self();
  timer_poll_ = NSTimer::scheduledTimer(kPollSeconds, true, [weak](NSTimer&) {
    auto screen = weak.lock();
    if (!screen) return;
    screen->setTimestamp_msg_vantrel(nowMilliseconds());
    screen->requestGetMsgList(nowMilliseconds());
  });
}

void MessageViewController::stopTimer() {
  if (timer_poll_) timer_poll_->invalidate();
  timer_poll_.reset();
}

void MessageViewController::getImMsgList(double stamp) {
  if (timestamp_msg_im() > stamp) return;
  const std::weak_ptr<MessageViewController> weak = self();
  // The worker holds the lists, not the screen: the IM builder may block on the IM service.
  DispatchQueue::global().async([lists = lists_, weak, stamp, request = mergeRequest(0, stamp)]() mutable {
    if (lists->tsIm.load() > stamp) return;
    // The builder gets a way to ask for the newest stamp, so it can stop early when a later
    // refresh overtakes it. The weak pointer keeps this function from holding the state alive by
    // itself.
    const std::weak_ptr<ListState> reader = lists;
    const std::function<double()> newest = [reader] {
      auto current = reader.lock();
      return current ? current->tsIm.load() : 0.0;
    };
    MessageThreadList::Rows rows = MessageThreadList::rowsOf(
        conversationSource() ? conversationSource()(newest, stamp)
                             : ImManager::sharedInstance().getAllConversation(newest, stamp));
    {
      std::lock_guard<std::mutex> lock(lists->mutex);
      // An overtaken builder gives up with an empty list, which must replace nothing.
      if (lists->tsIm.load() > stamp) return;
      rows = MessageThreadList::keepUnchanged(std::move(rows), lists->arrIM);
      lists->arrIM.swap(rows);
    }
    // Before the cache read is queued nothing is merged, but the rows stay in arrIM and the next
    // merge takes them up.
    if (!lists->loaded) return;
    // Read as late as possible. A server refresh that began while the rows were being built would
    // otherwise make this merge look stale and its IM rows would not be shown.
    request.tsVantrel = lists->tsVantrel.load();
    enqueueMerge(lists, weak, std::move(request));
  });
}

// Fetches the joined groups off the main thread and then rebuilds the IM rows. The result is not
// looked at, so the rebuild follows a failed fetch as well.
void MessageViewController::updateGroupInfo() {
  const std::weak_ptr<MessageViewController> weak = self();
  DispatchQueue::global().async([weak] {
    IMResult ignored;
    ImManager::sharedInstance().client().groupManager().getJoinedGroupsFromServer(&ignored);
    DispatchQueue::main().async([weak] {
      if (auto screen = weak.lock()) screen->refreshImRows();
    });
  });
}

// Gathers what a merge needs from the screen, so the background part does not have to reach back
// to it. The user's pins and cache file are fixed here, and a change of user while the merge waits
// does not mix two users' data.
MessageViewController::MergeRequest MessageViewController::mergeRequest(double tsVantrel, double tsIm) const {
  return {tsVantrel, tsIm, userId(), documentsDirectory() + "/" + kListCacheFile};
}

void MessageViewController::mergeData(double tsVantrel, double tsIm) {
  if (!lists_->loaded) return;
  enqueueMerge(lists_, self(), mergeRequest(tsVantrel, tsIm));
}

void MessageViewController::enqueueMerge(const std::shared_ptr<ListState>& lists,
                                         std::weak_ptr<MessageViewController> screen, MergeRequest request) {
  lists->queue->async([lists, screen = std::move(screen), request = std::move(request)] {
    std::optional<Merged> merged = mergeLists(*lists, request);
    if (!merged) return;
    DispatchQueue::main().async([screen, merged = std::move(*merged), request]() mutable {
      if (auto target = screen.lock()) target->publish(std::move(merged), request.tsVantrel, request.tsIm);
    });
  });
}

// Joins the two lists, counts the unread messages and hands the result to the cache writer. It
// gives nothing when a newer refresh has started, and in that case the cache is not written
// either. It works from the shared state and the request alone, so it does not need the screen.
std::optional<MessageViewController::Merged> MessageViewController::mergeLists(ListState& lists,
                                                                             const MergeRequest& request) {
  MessageThreadList::Rows im;
  MessageThreadList::Rows server;
  {
    // Only pointers are copied under the lock. The rows themselves do not change, so the merge can
    // read them without it.
    std::lock_guard<std::mutex> lock(lists.mutex);
    im = lists.arrIM;
    server = lists.arrMsg;
  }
  // Either source can make a request stale: one made for server stamp 100 and IM stamp 90 is
  // dropped once the IM stamp is 95, although 100 is still the newest for the server.
  const auto stale = [&] { return lists.tsVantrel.load() > request.tsVantrel || lists.tsIm.load() > request.tsIm; };
  if (stale()) return std::nullopt;
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  Merged merged;
  merged.rows = MessageThreadList::merge(im, server, defaults.boolForKey(kImEnableKey),
                                         defaults.arrayForKey(MessageThreadList::pinStoreKey(request.userId)));
  // Asked again after the sorting, so that a list overtaken in the meantime is not saved.
  if (stale()) return std::nullopt;
  merged.unread = MessageThreadList::unreadTotal(merged.rows);
  // The cache holds the list of the user who asked, whether or not the screen is still there.
  MessageThreadList::saveInBackground(request.cachePath, merged.rows);
  return merged;
}

void MessageViewController::publish(Merged merged, double tsVantrel, double tsIm) {
  // An older merge that finished late never replaces a newer list.
  if (timestamp_msg_vantrel() > tsVantrel || timestamp_msg_im() > tsIm) return;
  // Reloading the table would close the row the user has swiped open, so the list is not shown
  // now. Only the fact is kept: didEndEditingRowAtIndexPath merges anew when the row closes.
  if (rowOpen_) {
    listHeld_ = true;
    return;
  }
  showList(std::move(merged.rows), merged.unread);
}

void MessageViewController::showList(MessageThreadList::Rows merged) {
  const long unread = MessageThreadList::unreadTotal(merged);
  showList(std::move(merged), unread);
}

void MessageViewController::showList(MessageThreadList::Rows merged, long unread) {
  // arrAll_ must hold the new rows before the reload below, as the table reads its count and cells
  // from it.
  MessageThreadList::Rows shown = std::exchange(arrAll_, std::move(merged));
  // Rows only the old list held are freed in the background, not between two frames.
  lists_->queue->async([shown = std::move(shown)] {});
  showNullIfEmpty();
  set_msg_count_tabbar(unread);
  if (tblMsg_) tblMsg_->reloadData();
}

void MessageViewController::save() {
  // Encoding thousands of rows would freeze the tab at every poll; the rows are shared, never changed.
  MessageThreadList::saveInBackground(documentsDirectory() + "/" + kListCacheFile, arrAll_);
}

void MessageViewController::load() {
  // A long list takes the worker a good while to read and decode; the tab opens at once meanwhile.
  // Answers and IM rows are merged on the same queue, after it, so until the first answer the cached
  // server rows are the ones merged, and the cached list is shown before any merge.
  lists_->queue->async([lists = lists_, weak = std::weak_ptr<MessageViewController>(self()),
                        path = documentsDirectory() + "/" + kListCacheFile] {
    MessageThreadList::Rows cached = MessageThreadList::readCache(path);
    MessageThreadList::Rows server;
    for (const auto& row : cached) {
      // The cache holds the merged list, but arrMsg takes server rows only. With the IM rows in
      // it, a merge would show each conversation twice once the IM side delivers its own.
      if (row && row->is_object() && !MessageThreadList::isIm(*row)) server.push_back(row);
    }
    {
      std::lock_guard<std::mutex> lock(lists->mutex);
      lists->arrMsg = std::move(server);
    }
    const long unread = MessageThreadList::unreadTotal(cached);
    DispatchQueue::main().async([weak, lists, cached = std::move(cached), unread]() mutable {
      if (auto screen = weak.lock()) {
        // Shown without a stamp test, unlike a merge: the cached list has no stamp, and merges
        // reach the main queue after it.
        screen->showList(std::move(cached), unread);
      } else {
        // The screen has gone, so the rows are released on the background queue and not here on
        // the main one.
        lists->queue->async([gone = std::move(cached)] {});
      }
    });
  });
}

// --- Pins, removal and badges ---------------------------------------------------------------------------

Value MessageViewController::pinStore() const {
  return NSUserDefaults::standardUserDefaults().arrayForKey(MessageThreadList::pinStoreKey(userId()));
}

void MessageViewController::writePinStore(const Value& pins) {
  NSUserDefaults::standardUserDefaults().setObject(pins, MessageThreadList::pinStoreKey(userId()));
}

// Reads the stored pins anew at each call, so a cell or swipe menu built after a change sees the
// new state without a copy to keep in step.
bool MessageViewController::isExistStickCache(const std::string& code) const {
  const Value pins = pinStore();
  if (!pins.is_array()) return false;
  for (const Value& pin : pins) {
    if (text(pin, "app_code") == code) return true;
  }
  return false;
}

void MessageViewController::removeStickCache(const std::string& code) { removePin(userId(), code); }

// Takes the user as an argument, since the answer to a removal can arrive when somebody else is
// signed in and must still change the pins of the one who asked.
void MessageViewController::removePin(const std::string& user, const std::string& code) {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  Value pins = defaults.arrayForKey(MessageThreadList::pinStoreKey(user));
  if (!pins.is_array()) return;
  for (auto it = pins.begin(); it != pins.end(); ++it) {
    if (text(*it, "app_code") == code) {
      pins.erase(it);
      // erase() makes the iterator unusable, so the loop has to end here. One match is enough, as
      // msgStickAction adds a pin only for a code that has none.
      break;
    }
  }
  defaults.setObject(pins, MessageThreadList::pinStoreKey(user));
}

void MessageViewController::msgStickAction(const NSIndexPath& indexPath) {
  // The index comes from the table and the list can have become shorter since, so it is checked
  // before use.
  if (indexPath.row() < 0 || static_cast<std::size_t>(indexPath.row()) >= arrAll_.size()) return;
  const std::string code = text(rowAt(indexPath.row()), "app_code");
  if (isExistStickCache(code)) {
    removeStickCache(code);
  } else {
    Value pins = pinStore();
    if (!pins.is_array()) pins = Value::array();
    // With the fraction: two pins within one millisecond still keep their order.
    pins.push_back({{"app_code", code}, {"timestamp", Clock::secondsSince1970(Clock::current().now()) * 1000}});
    writePinStore(pins);
  }
  // Uses the current stamps, so the merge counts as up to date; nothing has to be fetched to show
  // a changed pin.
  mergeData(timestamp_msg_vantrel(), timestamp_msg_im());
}

void MessageViewController::deleteMessageByIndexPath(const NSIndexPath& indexPath) {
  if (indexPath.row() < 0 || static_cast<std::size_t>(indexPath.row()) >= arrAll_.size()) return;
  const Value& row = rowAt(indexPath.row());
  if (MessageThreadList::isIm(row)) {
    // Without a usable IM service no deletion notice follows: no indicator to take down either.
    if (!ImManager::sharedInstance().enableHuanXinAPI()) return;
    // The indicator stays up after this function returns. deleteImMsg takes it down when the
    // notice of the deletion arrives.
    startLoading();
    ImManager::sharedInstance().deleteConversationById(text(row, "app_code"));
    return;
  }
  requesuRemoveMsg(
      Value{{"bmr_user_id", userId()}, {"tenant_id", text(row, "tenant_id")}, {"app_code", text(row, "app_code")}});
}

// Asks the server to remove a thread and cleans up locally only after it has agreed. The body must
// carry the "app_code", which the answer's handler reads again to find the search files and the
// pin.
void MessageViewController::requesuRemoveMsg(const Value& body) {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(Value(kNoNetworkText));
    return;
  }
  startLoading();
  const ScreenRef<MessageViewController> screen(self());
  // The thread's files belong to the user who asked, whoever is signed in when the answer comes.
  const std::string user = userId();
  const std::string documents = documentsDirectory();
  WebService::request_server(
      Bmr_Host() + "/api/bmr/remove-message", body, "text",
      [screen, body, user, documents](const WebService::Operation& operation, const Data&) {
        const std::string answer = operation ? operation->responseString() : "";
        ConsoleLog::write("remove-message: " + answer);
        bool removed = false;
        if (operation && operation->statusCode() == 200) {
          const Value envelope = Utility::parseHttpResponse(answer);
          // Status 200 alone is not enough: the envelope must also report success and code as 1,
          // the same test that readServerAnswer applies.
          removed = isOne(envelope["success"]) && isOne(envelope["code"]);
        }
        // The server has removed the thread: its search index and pin go too, with the tab or without.
        if (removed) {
          const std::string code = Utility::noneNullString(body.value("app_code", Value()));
          removeLocalMessage(documents, code);
          removePin(user, code);
        }
        screen.update([removed](MessageViewController& shown) {
          shown.stopLoading();
          // The row is not taken out of the list by hand. It goes when the refreshed answer comes
          // without it.
          if (removed) shown.refreshServerList();
          shown.showNullIfEmpty();
        });
      },
      [screen](const WebService::Operation&, const NSError&) {
        screen.update([](MessageViewController& shown) {
          shown.stopLoading();
          shown.showNullIfEmpty();
        });
      });
}

void MessageViewController::removeLocalMessage(const std::string& documents, const std::string& code) {
  std::error_code error;
  std::vector<std::filesystem::path> doomed;
  // With an error code a folder that cannot be opened gives an empty loop and no exception.
  for (const auto& entry : std::filesystem::directory_iterator(documents, error)) {
    const std::filesystem::path& path = entry.path();
    if (path.extension() != ".fastSearch") continue;
    const std::string stem = path.stem().string();
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Cuts the name at every underscore; the piece after the last one is added below the loop. For
    // code "news", "a_news_b.fastSearch" gives a, news, b and is removed, while
    // "a_news_b_c.fastSearch" has four parts and stays.
    for (std::size_t cut; (cut = stem.find('_', start)) != std::string::npos; start = cut + 1) {
      parts.push_back(stem.substr(start, cut - start));
    }
    parts.push_back(stem.substr(start));
    // Names that do not split into exactly three parts are not ours to judge.
    if (parts.size() == 3 && parts[1] == code) doomed.push_back(path);
  }
  // Removed after the walk, so the folder does not change while it is being read.
  for (const auto& path : doomed) std::filesystem::remove(path, error);
}

// Second half of deleting an IM thread: ends the indicator, drops the pin stored under the
// conversation's id and rebuilds the rows. A notice without an id leaves the pins alone but still
// refreshes.
void MessageViewController::deleteImMsg(const NSNotification& notification) {
  stopLoading();
  const std::string id = notification.objectString();
  if (!id.empty() && isExistStickCache(id)) removeStickCache(id);
  refreshImRows();
}

long MessageViewController::unreadCount() const { return MessageThreadList::unreadTotal(arrAll_); }

void MessageViewController::set_msg_count_tabbar() { set_msg_count_tabbar(unreadCount()); }

void MessageViewController::set_msg_count_tabbar(long total) {
  const std::string badge = MessageThreadList::badgeText(total);
  auto navigation = navigationController();
  // Inside a navigation controller the badge belongs on that controller's item, since it is the
  // one the tab bar holds.
  UITabBarItem& item = navigation ? navigation->tabBarItem() : tabBarItem();
  item.setBadgeValue(badge.empty() ? std::nullopt : std::optional<std::string>(badge));
  // The app icon gets the full number, so a total of 150 shows as "99+" on the tab and is passed
  // on as 150. A negative total becomes 0 first, because the cast to unsigned would make it huge.
  if (auto app = AppDelegate::shared()) app->changeApplicationBadge(static_cast<unsigned long>(std::max(0L, total)));
}

// Changes only the server rows kept for merging. The list on screen follows with the next merge,
// unless the caller updates it as clearBadgeQVZ does.
void MessageViewController::clearBadge(const std::string& code) {
  // In turn with the answers read in the background, so it clears the rows of the last answer taken.
  lists_->queue->async([lists = lists_, code] {
    std::lock_guard<std::mutex> lock(lists->mutex);
    MessageThreadList::Rows changed = lists->arrMsg;
    if (MessageThreadList::clearCount(changed, code, false) >= 0) lists->arrMsg.swap(changed);
  });
}

void MessageViewController::clearBadgeQVZ() {
  // The count is cleared twice: here in the shown list, for an immediate effect, and below in
  // arrMsg, as the next merge would otherwise bring the old count back.
  const long index = MessageThreadList::clearCount(arrAll_, kAssistantCode, false);
  if (index >= 0) {
    if (tblMsg_) tblMsg_->reloadRowsAtIndexPaths({NSIndexPath(0, index)}, UITableViewRowAnimationNone);
    set_msg_count_tabbar();
  }
  clearBadge(kAssistantCode);
}

// Chooses how much a notification tells. Unless the detail setting is 1, the text is general and
// names nobody; otherwise it depends on the sender's name and the kind of message.
std::string MessageViewController::notificationText(const IMMessage& message) {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  if (defaults.integerForKey(kUdMsgPushConfigDetail) != 1) return "您有一条新消息";
  const std::optional<Value> sender = Utility::getImUserInfoById(message.from());
  const std::string name = sender ? Utility::noneNullString(sender->value("name", Value())) : "";
  const IMMessageBody body = message.body();
  const bool group = message.chatType() == IMMessage::GroupChat;
  const bool known = body.type == IMMessageBody::Text || body.type == IMMessageBody::Image ||
                     body.type == IMMessageBody::Voice;
  // Tested before the name, so a body that is not text, image or voice gives an empty text even
  // when the sender is unknown.
  if (!known) return "";
  if (name.empty()) return "一个联系人发来了新消息";
  switch (body.type) {
    case IMMessageBody::Text:
      return name + "：" + EaseConvertToCommonEmoticonsHelper::convertToSystemEmoticons(Value(body.text));
    case IMMessageBody::Image:
      return name + (group ? "在群聊中发了一张图片" : "发来一张图片");
    default:
      return name + (group ? "在群聊中发起了一段语音" : "发来一段语音");
  }
}

void MessageViewController::conversationListDidUpdate() { scheduleImRefresh(); }

void MessageViewController::messageStatusDidChange(const IMMessagePtr& message, const IMResult&) {
  if (message && message->direction() == IMMessage::Send) scheduleImRefresh();
}

void MessageViewController::messagesDidReceive(const std::vector<IMMessagePtr>& messages) {
  // Only the first message of a batch is looked at below, so it has to exist.
  if (messages.empty() || !messages.front()) return;
  // Comes before the quiet hours test: at night the list still changes, only the notification is
  // left out.
  scheduleImRefresh();
  // The quiet hours run from 22:00 over midnight to 8:00 and count only when the setting is 1.
  if (NSUserDefaults::standardUserDefaults().integerForKey(kUdMsgPushConfigFree) == 1 &&
      Utility::isBetweenFromHour(22, 0, 8, 0)) {
    return;
  }
  const IMMessage& first = *messages.front();
  const std::optional<Value> ext = first.ext();
  if (ImManager::isModifyGroupNameMessage(ext.value_or(Value()))) updateGroupInfo();
  UILocalNotification notification;
  notification.alertBody = notificationText(first);
  notification.soundName = "default";
  Value info = {{"f", first.from()}, {"t", first.to()}};
  if (first.chatType() == IMMessage::GroupChat) info["g"] = first.conversationId();
  notification.userInfo = std::make_shared<const Value>(std::move(info));
  UIApplication::sharedApplication().scheduleLocalNotification(notification);
}

// --- The screen's own handlers ----------------------------------------------------------------------------

void MessageViewController::needRefreshMsgList() { refreshServerList(); }

// Only notes that the list is out of date. The request is sent by viewWillAppear, when the screen
// is seen again.
void MessageViewController::needRefreshMsgListByWebview() { refreshWhenAppear_ = true; }

void MessageViewController::getImUserInfoSuccess() {
  setTimestamp_msg_im(nowMilliseconds());
  getImMsgList(timestamp_msg_im());
}

void MessageViewController::refreshTbl() { refreshImRows(); }

void MessageViewController::openChatByImId(const std::string& imUserId) {
  const std::weak_ptr<MessageViewController> weak = self();
  // The screen is looked up again after the delay, as it may have closed in between. A person who
  // is not found still gets a chat, opened with an empty name.
  DispatchQueue::main().after(0.1, [weak, imUserId] {
    auto screen = weak.lock();
    if (!screen) return;
    const std::optional<Value> user = Utility::getImUserInfoById(imUserId);
    const std::string name = user ? Utility::noneNullString(user->value("name", Value())) : "";
    ImManager::sharedInstance().openChat(screen, name, imUserId, 0, 0, Value());
  });
}

void MessageViewController::shortcut_search_by_msgList() {
  // searchAction sets this mark when it opens the search, so a shortcut that comes while the
  // search is open does nothing.
  if (VTContactManager::sharedInstance().isSearchPeopleByMsg()) return;
  const std::weak_ptr<MessageViewController> weak = self();
  DispatchQueue::main().after(0.1, [weak] {
    if (auto screen = weak.lock()) screen->searchAction();
  });
}

void MessageViewController::searchAction() {
  auto search = searchFactory() ? searchFactory()() : nullptr;
  // No search screen: no flag either, or it would never be cleared and block the next search.
  if (!search) return;
  VTContactManager::sharedInstance().setIsSearchPeopleByMsg(true);
  // The order UIKit asks for when one controller is put inside another: add the child, add its
  // view, then tell it that the move is done.
  addChildViewController(search);
  view()->addSubview(search->view());
  search->didMoveToParentViewController(this);
}

bool MessageViewController::searchBarShouldBeginEditing(UISearchBar&) {
  searchAction();
  // Refusing the edit keeps the keyboard away from this bar. It serves as a button, and the typing
  // happens in the search screen.
  return false;
}

void MessageViewController::showLike() {
  auto stack = navigationController();
  if (!stack) return;
  auto usual = UsualViewController::create();
  usual->setHidesBottomBarWhenPushed(true);
  stack->pushViewController(usual, true);
}

void MessageViewController::actionAdd(UIButton& sender) {
  // The menu keeps these actions after this function has returned, so they look the screen up when
  // tapped.
  const std::weak_ptr<MessageViewController> weak = self();
  std::vector<PopoverMenuItem> items = {
      {UIImage::imageNamed("icon_msg_scan"), "扫一扫",
       [weak] {
         auto screen = weak.lock();
         if (!screen) return;
         Utility::saveEvens(kScanEvent, Value(), 0, 0, 0);
         Utility::openScan(screen, 0);
       }},
      {UIImage::imageNamed("icon_msg_collect"), "常用功能",
       [weak] {
         if (auto screen = weak.lock()) screen->showLike();
       }},
  };
  PopoverMenu::showFromView(std::static_pointer_cast<UIView>(sender.shared_from_this()), std::move(items),
                            PopoverMenuStyleLight, true);
}

void MessageViewController::voiceClick() {
  // The voice search pushes its results on this screen's stack.
  VoiceController::presentFrom(self());
}

void MessageViewController::alertViewClickedButtonAtIndex(UIAlertView&, NSInteger buttonIndex) {
  if (buttonIndex == 1) Utility::openMicroPhoneSetting();
}

void MessageViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  auto navigation = navigationController();
  if (!navigation) return;
  // The line under the navigation bar is grey once rows have scrolled beneath it and white at the
  // top, the colour viewDidLoad starts with.
  setNavBarBottomLine(navigation->navigationBar(), scrollView.contentOffset().y > 0 ? "eeeeee" : "ffffff");
}

// --- Tip header ---------------------------------------------------------------------------------------------

std::string MessageViewController::tipId() const { return Utility::noneNullString(dicTip_.value("tip_id", Value())); }

// A tip shows while it has text and its id is not the one stored by the close button. After
// closing tip 7, the same tip stays hidden through later polls, and tip 8 appears. The test for
// the key keeps a value that was never stored from counting as a match.
bool MessageViewController::tipShown() const {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  const bool read = defaults.hasObjectForKey(kReadTipKey) && defaults.stringForKey(kReadTipKey) == tipId();
  return !read && !Utility::noneNullString(dicTip_.value("tip_content", Value())).empty();
}

CGFloat MessageViewController::heightForHeaderInSection(UITableView&, NSInteger) {
  if (!tipShown()) return 0;
  const CGFloat W = UIScreen::mainScreen().bounds().size.width;
  const std::string tip = Utility::noneNullString(dicTip_.value("tip_content", Value()));
  NSAttributeDictionary attributes;
  attributes.font = UIFont::systemFontOfSize(14);
  // Measured with the width and font the label gets in viewForHeaderInSection; change them in both
  // places or the text will not fit its box.
  const CGRect box = NSStringDrawing::boundingRectWithSize(tip, CGSizeMake(W - 80, 100000),
                                                           NSStringDrawingUsesLineFragmentOrigin, attributes);
  // Ten points above and below the text, which counts for at most 40. Text 17 high gives 37, and
  // text 90 high gives 60, with the label cutting it to two lines.
  return 10 + std::min<CGFloat>(std::ceil(box.size.height), 40) + 10;
}

std::shared_ptr<UIView> MessageViewController::viewForHeaderInSection(UITableView& tableView, NSInteger section) {
  // Shares the height rule, so a hidden tip gives 0 here and no view is built.
  const CGFloat height = heightForHeaderInSection(tableView, section);
  if (height <= 0) return nullptr;
  const CGFloat W = UIScreen::mainScreen().bounds().size.width;
  auto header = UIView::create(CGRectMake(0, 0, W, height));
  header->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB("fffcc5"));
  header->layer().setBorderWidth(1);
  header->layer().setBorderColor(UIColor_HexRGB::colorFromHexRGB("d0d0d0"));
  auto label = UILabel::create(CGRectMake(12, 10, W - 80, height - 20));
  label->setBackgroundColor(UIColor::clearColor());
  label->setFont(UIFont::systemFontOfSize(14));
  label->setNumberOfLines(2);
  label->setText(Utility::noneNullString(dicTip_.value("tip_content", Value())));
  header->addSubview(label);
  auto close = UIButton::buttonWithType(UIButtonTypeCustom);
  close->setFrame(CGRectMake(W - 60, 0, 60, height));
  close->setBackgroundColor(UIColor::clearColor());
  close->setImage(UIImage::imageNamed("btn_delmsg_tip"), UIControlStateNormal);
  close->setImageEdgeInsets(UIEdgeInsetsMake(0, 20, 0, 0));
  close->addTarget(self(), &MessageViewController::btnClose_TouchUpInside, UIControlEventTouchUpInside);
  header->addSubview(close);
  return header;
}

void MessageViewController::btnClose_TouchUpInside() {
  NSUserDefaults::standardUserDefaults().setString(tipId(), kReadTipKey);
  // The stored id now equals the current one, so the reload finds a header height of 0 and the tip
  // goes away.
  if (tblMsg_) tblMsg_->reloadData();
}

// --- Rows ---------------------------------------------------------------------------------------------------

NSInteger MessageViewController::numberOfRowsInSection(UITableView&, NSInteger) {
  return static_cast<NSInteger>(arrAll_.size());
}

CGFloat MessageViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kRowHeight; }

std::shared_ptr<UITableViewCell> MessageViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                           const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<MessageCell>(
      tableView.dequeueReusableCellWithIdentifier(MessageCell::kIdentifier, indexPath));
  if (!cell) return nullptr;
  const CGFloat W = UIScreen::mainScreen().bounds().size.width;
  const bool last = indexPath.row() == static_cast<NSInteger>(arrAll_.size()) - 1;
  // An inset as wide as the screen pushes the last row's separator out of sight. The other rows
  // get theirs set each time too, since a reused cell may have been the last one before.
  cell->setSeparatorInset(last ? UIEdgeInsetsMake(0, W, 0, 0) : UIEdgeInsetsMake(0, 70, 0, 0));
  const Value& row = rowAt(indexPath.row());
  cell->setData(row);
  // The mark is read from the stored pins, as the row itself does not say whether it is pinned.
  cell->imgvTop()->setHidden(!isExistStickCache(text(row, "app_code")));
  return cell;
}

std::vector<std::shared_ptr<UITableViewRowAction>> MessageViewController::editActionsForRowAtIndexPath(
    UITableView&, const NSIndexPath& indexPath) {
  if (indexPath.row() < 0 || static_cast<std::size_t>(indexPath.row()) >= arrAll_.size()) return {};
  const std::weak_ptr<MessageViewController> weak = self();
  auto remove = UITableViewRowAction::rowActionWithStyle(
      UITableViewRowActionStyleDefault, "删除", [weak](UITableViewRowAction&, const NSIndexPath& path) {
        if (auto screen = weak.lock()) screen->swipeButtonTapped(path, 0);
      });
  // Decided when the row is swiped, so the button names what a tap will do: unpin a pinned thread
  // or pin another.
  const bool pinned = isExistStickCache(text(rowAt(indexPath.row()), "app_code"));
  auto pin = UITableViewRowAction::rowActionWithStyle(
      UITableViewRowActionStyleNormal, pinned ? "取消置顶" : "置顶",
      [weak](UITableViewRowAction&, const NSIndexPath& path) {
        if (auto screen = weak.lock()) screen->swipeButtonTapped(path, 1);
      });
  pin->setBackgroundColor(UIColor::colorWithRed(0.78, 0.78, 0.80, 1));
  return {remove, pin};
}

bool MessageViewController::swipeButtonTapped(const NSIndexPath& indexPath, long index) {
  // Closing the row can start a merge through didEndEditingRowAtIndexPath, but its result arrives
  // through the main queue later. The index therefore still fits the rows on screen in the calls
  // below.
  if (tblMsg_) tblMsg_->setEditing(false, true);
  if (index == 0) {
    deleteMessageByIndexPath(indexPath);
  } else if (index == 1) {
    msgStickAction(indexPath);
  }
  return true;
}

// From here until the row closes, publish holds new lists back.
void MessageViewController::willBeginEditingRowAtIndexPath(UITableView&, const NSIndexPath&) { rowOpen_ = true; }

void MessageViewController::didEndEditingRowAtIndexPath(UITableView&, const std::optional<NSIndexPath>&) {
  rowOpen_ = false;
  if (!listHeld_) return;
  listHeld_ = false;
  // Merged again rather than shown as held: a button that closed the row (a pin, a removal) acts on
  // the rows it was shown with first, and its change is in the new merge.
  mergeData(timestamp_msg_vantrel(), timestamp_msg_im());
}

void MessageViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  if (indexPath.row() < 0 || static_cast<std::size_t>(indexPath.row()) >= arrAll_.size()) return;
  // A copy, not a reference: openMsgDetail replaces this very entry of arrAll_, which could free
  // the row while it is still being read.
  const Value row = rowAt(indexPath.row());
  if (MessageThreadList::isIm(row)) {
    ImManager::sharedInstance().openChat(self(), text(row, "app_name"), text(row, "app_code"),
                                         static_cast<int>(integer(row, "conversationType", -1)), 0, Value());
    return;
  }
  Utility::saveEvens(std::string(kOpenEvent) + "_" + text(row, "app_code"), Value(), 0, 0, 0);
  // Threads with msg_mode 1 open their web page, except those of app_type 1. With either field
  // missing the default is 0, so a row without msg_mode goes to the message stream.
  if (integer(row, "app_type", 0) != 1 && integer(row, "msg_mode", 0) == 1) {
    auto page = MainViewController::create();
    page->setHidesBottomBarWhenPushed(true);
    page->setStartPage(Utility::makeUrl(row.value("openurl", Value())));
    page->setStrTitle(text(row, "app_name"));
    page->setApp_code(text(row, "app_code"));
    if (auto navigation = navigationController()) navigation->pushViewController(page, true);
    return;
  }
  openMsgDetail(row, indexPath);
}

void MessageViewController::openMsgDetail(const Value& row, const NSIndexPath& indexPath) {
  if (indexPath.row() >= 0 && static_cast<std::size_t>(indexPath.row()) < arrAll_.size()) {
    Value changed = row;
    changed["new_msg_count"] = 0;
    // A changed copy takes the row's place, so other lists that share the old row are not touched.
    // The badge below is then counted from the new list.
    arrAll_[indexPath.row()] = std::make_shared<const Value>(std::move(changed));
    if (tblMsg_) tblMsg_->reloadRowsAtIndexPaths({indexPath}, UITableViewRowAnimationNone);
    set_msg_count_tabbar();
  }
  auto storyboard = UIStoryboard::storyboardWithName(MsgDetailViewController::kStoryboard);
  auto stream = std::dynamic_pointer_cast<MsgDetailViewController>(
      storyboard ? storyboard->instantiateInitialViewController() : nullptr);
  if (!stream) return;
  // Held weakly, because the stream sits on the stack above this screen and must not keep it
  // alive.
  stream->delegate = std::weak_ptr<MessageViewControllerDelgate>(self());
  stream->title_name = text(row, "app_name");
  stream->app_code = text(row, "app_code");
  stream->tenant_id = text(row, "tenant_id");
  stream->app_logo_url = text(row, "app_logo_url");
  stream->is_app = Utility::boolWithObject(row.value("is_app", Value()), true);
  stream->openurl = text(row, "openurl");
  // The default of -1 means the row did not say, which differs from an explicit 0; unreadTotal
  // reads the field with the same default.
  stream->avoid_disturbing = integer(row, "is_avoid_disturbing", -1);
  stream->app_type = integer(row, "app_type", 0);
  if (stream->app_type == 1) {
    stream->app_secret = text(row, "app_secret");
    const Value native = row.value("native", Value());
    // Only a dictionary is passed on; with any other kind the stream keeps the value it was
    // created with.
    if (native.is_object()) stream->native = native;
  }
  stream->setHidesBottomBarWhenPushed(true);
  if (auto navigation = navigationController()) navigation->pushViewController(stream, true);
}
