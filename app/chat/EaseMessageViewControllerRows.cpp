// The chat screen's list: messages formatted into rows with their time rows, appended, refreshed
// whole, and paged in from the history.
#include "app/chat/EaseMessageViewController.h"

#include <algorithm>

#include "app/chat/EaseMessageRules.h"
#include "app/chat/EaseMessageRows.h"
#include "app/chat/MainThreadRelease.h"
#include "app/chat/EaseViewController.h"
#include "platform/uikit/UIAppearance.h"
#include "app/chat/EaseSDKHelper.h"
#include "app/chatkit/ChatKitResources.h"
#include "app/chatkit/EaseBaseMessageCell.h"
#include "app/chatkit/EaseBubbleView.h"
#include "app/chatkit/EaseCustomMessageCell.h"
#include "app/chatkit/EaseMessageModel.h"
#include "app/chatkit/EaseMessageTimeCell.h"
#include "app/chatkit/EaseMessageTipCell.h"
#include "app/chatkit/NSDate_Category.h"
#include "app/chatkit/UIViewController_HUD.h"
#include "app/core/Utility.h"
#include "app/im/ImManager.h"
#include "app/im/groups/DiscussionGroups.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/PopoverMenu.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITapGestureRecognizer.h"

using namespace ease_message_rows;

// --- Formatting and time rows.

void EaseMessageViewController::onMessageQueue(const std::function<void()>& task) const {
  if (!messageQueue_ || messageQueue_->isCurrent()) {
    task();
  } else {
    messageQueue_->sync(task);
  }
}

double EaseMessageViewController::messageTimeIntervalTag() const {
  double tag = 0;
  onMessageQueue([&] { tag = messageTimeIntervalTag_; });
  return tag;
}

IMessageModelPtr EaseMessageViewController::makeModel(const IMMessagePtr& message) {
  if (auto source = dataSource()) {
    if (auto model = source->modelForMessage(*this, message)) return model;
  }
  auto model = EaseMessageModel::initWithMessage(message);
  model->avatarImage = UIImage::imageNamed("TolvaneResource.bundle/user");
  model->failImageName = "imageDownloadFail";
  return model;
}

std::vector<EaseMessageViewController::Row> EaseMessageViewController::formatMessages(
    std::vector<IMMessagePtr> messages) {
  std::vector<Row> rows;
  onMessageQueue([&] { rows = formatMessagesOnQueue(messages); });
  return rows;
}

bool EaseMessageViewController::showAllMessages(bool restartTimeRows) {
  const unsigned refresh = ++wholeRefreshes_;
  std::optional<double> startTag;  // each pass starts its time rows where the first did
  for (;;) {
    // A copy: the wait for the queue turns the main loop, whose work may change the list.
    const std::vector<IMMessagePtr> messages = messsagesSource_;
    std::vector<Row> rows;
    onMessageQueue([&] {
      if (!startTag) startTag = restartTimeRows ? -1 : messageTimeIntervalTag_;
      messageTimeIntervalTag_ = *startTag;
      rows = formatMessagesOnQueue(messages);
    });
    if (refresh != wholeRefreshes_) return false;
    if (messages == messsagesSource_) {
      setDataArray(std::move(rows));
      ++wholeLists_;
      return true;
    }
    // The list changed meanwhile (a message deleted, one added): formatted again as it is now.
  }
}

std::vector<EaseMessageViewController::Row> EaseMessageViewController::formatMessagesOnQueue(
    const std::vector<IMMessagePtr>& messages) {
  std::vector<Row> rows;
  for (const auto& message : messages) {
    const std::int64_t stamp = message->timestamp();
    if (EaseMessageRules::needsTimeRow(messageTimeIntervalTag_, stamp)) {
      const Clock::time_point date = NSDate_Category::dateWithTimeIntervalInMilliSecondSince1970(static_cast<double>(stamp));
      std::optional<std::string> text;
      if (auto source = dataSource()) text = source->stringForDate(*this, date);
      rows.emplace_back(text ? *text : NSDate_Category::formattedTime(date));
      messageTimeIntervalTag_ = static_cast<double>(stamp);
    }
    if (auto model = makeModel(message)) rows.emplace_back(model);
  }
  return rows;
}

void EaseMessageViewController::addMessageToDataSource(const IMMessagePtr& message) { addMessagesToDataSource({message}); }

void EaseMessageViewController::addMessagesToDataSource(const std::vector<IMMessagePtr>& messages) {
  for (const auto& message : messages) {
    const auto ext = message->ext();
    if (!ext || !ImManager::isModifyGroupNameMessage(*ext)) continue;
    if (message->direction() == IMMessage::Send) {
      navigationItem().setTitle(Utility::noneNullString(ext->value(ImManager::kGroupName, Value())));
    } else if (auto name = acceptedRename(message, *ext)) {
      navigationItem().setTitle(*name);
    }
  }
  messsagesSource_.insert(messsagesSource_.end(), messages.begin(), messages.end());
  auto me = releasedOnMain(self());
  messageQueue_->async([me, messages, lists = wholeLists_] {
    auto rows = me->formatMessagesOnQueue(messages);
    DispatchQueue::main().async([me, messages, lists, rows = std::move(rows)]() mutable {
      // A whole list put in place since then was made from a list that held these already.
      if (me->wholeLists_ != lists) rows.clear();
      me->appendRows(messages, std::move(rows));
    });
  });
}

// A received tip renames the chat only when it names this group and comes from one of its people
// as its named author; anyone else could otherwise retitle any chat.
std::optional<std::string> EaseMessageViewController::acceptedRename(const IMMessagePtr& message, const Value& ext) {
  const std::string id = conversation_->conversationId();
  const auto group = ImManager::sharedInstance().getGroupInfoById(id);
  if (!group) return std::nullopt;
  return DiscussionGroups::acceptedRenameTip(ext, message->from(), id, *group);
}

void EaseMessageViewController::appendRows(const std::vector<IMMessagePtr>& messages, std::vector<Row> rows) {
  for (auto& row : rows) dataArray().push_back(std::move(row));
  // Own by direction: the IM user name reads empty whenever IM cannot be used, as when a message
  // was just sent offline.
  const auto others = std::count_if(messages.begin(), messages.end(), [](const IMMessagePtr& message) {
    return message->direction() != IMMessage::Send;
  });
  // A reader up in the history stays where they are, told how many came (a message of their own
  // takes them down).
  if (!Utility::isTableBottom(*tableView()) && others == static_cast<std::ptrdiff_t>(messages.size())) {
    no_view_message_count_ += static_cast<int>(others);
    btn_msg_tip_->setHidden(false);
    btn_msg_tip_->setTitle(std::to_string(no_view_message_count_), UIControlStateNormal);
    tableView()->reloadData();
  } else {
    reloadAndScrollToLastRow(true);
  }
}

void EaseMessageViewController::reloadAndScrollToLastRow(bool animated) {
  tableView()->reloadData();
  const auto count = static_cast<NSInteger>(dataArray().size());
  if (count > 0) {
    tableView()->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(count - 1, 0), UITableViewScrollPositionBottom,
                                        animated);
  }
}

void EaseMessageViewController::tableViewDidTriggerHeaderRefresh() {
  // A pull while the last page is still on its way would ask for that same page again.
  if (pageLoading_) {
    tableViewDidFinishTriggerHeader(true, false);
    return;
  }
  pageLoading_ = true;
  // Nothing on screen yet: the first message that comes, from the page or later, starts with a
  // time row. An older page resets the tag only while it is formatted (below), so a pull that
  // finds nothing older, or a message that arrives meanwhile, keeps the newest one's.
  if (messsagesSource_.empty()) {
    messageQueue_->async([me = releasedOnMain(self())] { me->messageTimeIntervalTag_ = -1; });
  }
  const std::string first = messsagesSource_.empty() ? std::string() : messsagesSource_.front()->messageId();
  _loadMessagesBefore(first, messageCountOfPage_, true);
  tableViewDidFinishTriggerHeader(true, true);
}

void EaseMessageViewController::_reloadTableViewDataWithMessage(const IMMessagePtr& message) {
  if (!message || message->conversationId() != conversation_->conversationId()) return;
  const std::string id = message->messageId();
  auto& rows = dataArray();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const IMessageModelPtr* model = modelOf(rows[i]);
    if (!model || !*model || (*model)->messageId() != id) continue;
    rows[i] = makeModel(message);
    tableView()->beginUpdates();
    tableView()->reloadRowsAtIndexPaths({NSIndexPath::indexPathForRow(static_cast<NSInteger>(i), 0)},
                                        UITableViewRowAnimationNone);
    tableView()->endUpdates();
    return;
  }
}

void EaseMessageViewController::_updateMessageStatus(const IMMessagePtr& message) {
  if (!message || message->conversationId() != conversation_->conversationId()) return;
  auto fresh = makeModel(message);
  if (!fresh) return;
  const std::string id = message->messageId();
  auto& rows = dataArray();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const IMessageModelPtr* model = modelOf(rows[i]);
    if (!model || !*model || (*model)->message()->messageId() != id) continue;
    // Reports come in any order: a status change after the peer's read must not lose the read.
    const bool read = (*model)->message()->isReadAcked() ||
                      std::any_of(messsagesSource_.begin(), messsagesSource_.end(), [&](const IMMessagePtr& m) {
                        return m->messageId() == id && m->isReadAcked();
                      });
    if (read && !message->isReadAcked()) {
      message->setIsReadAcked(true);
      fresh = makeModel(message);
    }
    rows[i] = fresh;
    tableView()->beginUpdates();
    tableView()->reloadRowsAtIndexPaths({NSIndexPath::indexPathForRow(static_cast<NSInteger>(i), 0)},
                                        UITableViewRowAnimationNone);
    tableView()->endUpdates();
    return;
  }
}

// --- History and rows.

void EaseMessageViewController::_loadMessagesBefore(const std::string& messageId, int count, bool append) {
  if (!conversation_) {
    pageLoading_ = false;
    return;
  }
  auto me = releasedOnMain(self());
  conversation_->loadMessagesStartFromId(
      messageId, count, IMConversation::Up,
      [me, append](const std::vector<IMMessagePtr>& messages, const IMResult& error) {
        if (error || messages.empty()) {
          me->pageLoading_ = false;
          return;
        }
        me->messageQueue_->async([me, messages, append] {
          // A page begins with a time row; the insertion then sets the tag to the newest message.
          const double before = me->messageTimeIntervalTag_;
          me->messageTimeIntervalTag_ = -1;
          auto rows = me->formatMessagesOnQueue(messages);
          me->messageTimeIntervalTag_ = before;
          DispatchQueue::main().async([me, messages, append, rows = std::move(rows)]() mutable {
            me->pageLoading_ = false;
            me->insertPage(messages, std::move(rows), append);
            // Decided on the main queue, where the screen's shown state and the application's live.
            me->_sendHasReadResponseForMessages(messages, false);
          });
          for (const auto& message : messages) me->_downloadMessageAttachments(message);
        });
      });
}

void EaseMessageViewController::insertPage(const std::vector<IMMessagePtr>& messages, std::vector<Row> rows,
                                           bool append) {
  auto& data = dataArray();
  std::size_t kept = 0;
  if (append) {
    messsagesSource_.insert(messsagesSource_.begin(), messages.begin(), messages.end());
    if (!data.empty()) {
      if (const std::string* first = timeText(data.front())) {
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
          const std::string* text = timeText(*row);
          if (text && *text == *first) {
            data.erase(data.begin());
            break;
          }
        }
      }
    }
    kept = data.size();
    data.insert(data.begin(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  } else {
    messsagesSource_ = messages;
    data = std::move(rows);
  }
  if (!messsagesSource_.empty()) {
    const double newest = static_cast<double>(messsagesSource_.back()->timestamp());
    messageQueue_->async([me = releasedOnMain(self()), newest] { me->messageTimeIntervalTag_ = newest; });
  }
  tableView()->reloadData();
  const auto target = static_cast<NSInteger>(data.size()) - static_cast<NSInteger>(kept) - 1;
  if (target >= 0) {
    tableView()->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(target, 0), UITableViewScrollPositionTop, false);
  }
}
