#pragma once

#include <any>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/chat/EaseAtTarget.h"
#include "app/chat/EaseLocationViewController.h"
#include "app/chat/EaseMessageViewControllerDelegate.h"
#include "app/chat/EaseRefreshTableViewController.h"
#include "app/chatkit/EMCDDeviceManager.h"
#include "app/chatkit/EaseChatBarMoreView.h"
#include "app/chatkit/EaseBaseMessageCell.h"
#include "app/chatkit/EaseChatToolbar.h"
#include "app/chatkit/EaseMessageCellDelegate.h"
#include "app/core/SafeArea.h"
#include "platform/photos/UIImagePickerController.h"
#include "platform/uikit/UIAlertView.h"
#include "app/chatkit/IMessageModel.h"
#include "platform/services/im/IMClientDelegate.h"
#include "platform/services/im/IMConversation.h"

class DispatchQueue;
class EaseMessageTipCell;
class IMClient;
class NSNotification;
class UIButton;
class UILongPressGestureRecognizer;
class UITapGestureRecognizer;

// The conversation screen of one IM conversation: its messages as table rows (time texts and
// message models) above the input bar. Loads the newest page of stored history, shows what is sent
// and received while it is open, sends every kind, acknowledges reading in one-to-one chats and
// opens media. Rows are formatted on the screen's serial queue, which alone reads and writes the
// time-row tag; the lists and the table change on the main queue only.
class EaseMessageViewController : public EaseRefreshTableViewController,
                                  public IMChatManagerDelegate,
                                  public EaseMessageCellDelegate,
                                  public EMChatToolbarDelegate,
                                  public EMCDDeviceManagerDelegate,
                                  public EaseChatBarMoreViewDelegate,
                                  public UIAlertViewDelegate,
                                  public UIImagePickerControllerDelegate,
                                  public EMLocationViewDelegate {
 public:
  // Nothing for an empty id. Makes the conversation when the store has none and marks it all read.
  static std::shared_ptr<EaseMessageViewController> initWithConversationChatter(const std::string& conversationChatter,
                                                                               int conversationType);
  ~EaseMessageViewController() override;

  const IMConversationPtr& conversation() const { return conversation_; }
  const std::vector<IMMessagePtr>& messsagesSource() const { return messsagesSource_; }
  int messageCountOfPage() const { return messageCountOfPage_; }
  void setMessageCountOfPage(int count) { messageCountOfPage_ = count; }
  double timeCellHeight() const { return timeCellHeight_; }
  // The tag as the formatting queue has it (waits for queued formatting).
  double messageTimeIntervalTag() const;
  bool scrollToBottomWhenAppear() const { return scrollToBottomWhenAppear_; }
  void setScrollToBottomWhenAppear(bool scroll) { scrollToBottomWhenAppear_ = scroll; }
  bool isViewDidAppear() const { return isViewDidAppear_; }
  void setIsViewDidAppear(bool appeared);
  void setDelegate(std::weak_ptr<EaseMessageViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  void setDataSource(std::weak_ptr<EaseMessageViewControllerDataSource> dataSource);
  const std::shared_ptr<UIView>& chatToolbar() const { return chatToolbar_; }
  void setChatToolbar(std::shared_ptr<UIView> toolbar);
  const std::shared_ptr<UIButton>& btn_msg_tip() const { return btn_msg_tip_; }
  int no_view_message_count() const { return no_view_message_count_; }
  std::vector<EaseAtTarget>& atTargets() { return atTargets_; }
  const std::shared_ptr<UILongPressGestureRecognizer>& longPressRecognizer() const { return lpgr_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Kept free at the bottom for the home indicator.
  static double bottomSafeSpace() { return SafeArea::homeBand(); }

  // --- Set-up and life cycle.
  void _scrollViewToBottom(bool animated);
  void readNoViewMessage();
  void scrollViewDidScroll(UIScrollView& scrollView) override;
  void enterBackgroundNotify(const NSNotification& notification);
  void keyBoardHidden(UITapGestureRecognizer& recognizer);
  int _messageTypeFromConversationType() const;

  // --- History and rows.
  void _loadMessagesBefore(const std::string& messageId, int count, bool append);
  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  // Lays out a tip row (when a cell is given) and answers its height.
  double setMsgTipCell(EaseMessageTipCell* cell, const IMessageModel& model);
  void handleLongPress(UILongPressGestureRecognizer& recognizer);
  // The kit's own menu over a message row's bubble: copy (text rows) and delete.
  void showMessageMenu(const NSIndexPath& indexPath);
  // Deletes the message from the conversation, the screen's list and the table, with the time row
  // above it when no message row is left under that one. False when the store kept it.
  bool deleteMessage(const std::string& messageId);

  // --- Formatting and time rows.
  // Formatted on the message queue from the caller's copy: the wait turns the main loop, whose work
  // may change the list it came from.
  std::vector<Row> formatMessages(std::vector<IMMessagePtr> messages);
  void addMessageToDataSource(const IMMessagePtr& message);
  // Several at once (a received batch): formatted in one pass, appended and shown once.
  void addMessagesToDataSource(const std::vector<IMMessagePtr>& messages);
  void tableViewDidTriggerHeaderRefresh() override;
  void _reloadTableViewDataWithMessage(const IMMessagePtr& message);
  void _updateMessageStatus(const IMMessagePtr& message);
  // The row model of a message: the data source's, else a new model with the kit's pictures.
  IMessageModelPtr makeModel(const IMMessagePtr& message);

  // --- Sending.
  void didSendText(const std::string& text) override;
  void didSendTextWithExt(const std::string& text, const std::map<std::string, std::any>& ext) override;
  void sendTextMessage(const std::string& text);
  void sendTextMessageWithExt(const std::string& text, const std::optional<Value>& ext);
  void sendImageMessageWithData(const Data& imageData);
  void sendImageMessage(const std::shared_ptr<UIImage>& image);
  void sendVoiceMessageWithLocalPath(const std::string& localPath, int duration);
  void sendLocationMessageLatitude(double latitude, double longitude, const std::string& address);
  // The location screen's send mode hands its place back here.
  void sendLocationLatitude(double latitude, double longitude, const std::string& address) override {
    sendLocationMessageLatitude(latitude, longitude, address);
  }
  void sendVideoMessageWithURL(const std::string& url);
  void _sendMessage(const IMMessagePtr& message);
  // The data source is asked for a progress object before an attachment goes; nothing keeps it.
  void askProgressDelegate(int bodyType);
  // Sends a message of a conversation whose screen has gone: the IM send, its failure report and
  // its usage event.
  static void sendWithoutScreen(const IMMessagePtr& message, int conversationType, const std::string& conversationId);
  void _refreshAfterSentMessage(const IMMessagePtr& message);
  // Reports a failed send to `receiver` (the group, or the person written to).
  static void sendMsgError(const IMMessagePtr& message, const IMError& error, const std::string& receiver);
  std::optional<std::vector<std::string>> _searchAtTargets(const std::string& text);

  // --- The input bar, mentions and voice recording.
  void chatToolbarDidChangeFrameToHeight(CGFloat toHeight) override;
  void inputTextViewWillBeginEditing(EaseTextView& inputTextView) override;
  bool didInputAtInLocation(std::size_t location) override;
  bool didDeleteCharacterFromLocation(std::size_t location) override;
  void didStartRecordingVoiceAction(UIView& recordView) override;
  void didCancelRecordingVoiceAction(UIView& recordView) override;
  void didFinishRecoingVoiceAction(UIView& recordView) override;
  void didDragOutsideAction(UIView& recordView) override;
  void didDragInsideAction(UIView& recordView) override;
  // Whether recording may start: false when the user refused the microphone.
  bool _canRecord();
  const std::shared_ptr<UIView>& faceView() const { return faceView_; }
  const std::shared_ptr<UIView>& chatBarMoreView() const { return chatBarMoreView_; }
  const std::shared_ptr<UIView>& recordView() const { return recordView_; }
  void setupEmotion();

  // --- More panel, alerts and the proximity sensor.
  void moreViewTakePicAction(EaseChatBarMoreView& moreView) override;
  void moreViewPhotoAction(EaseChatBarMoreView& moreView) override;
  void moreViewLocationAction(EaseChatBarMoreView& moreView) override;
  void moreViewAudioCallAction(EaseChatBarMoreView& moreView) override;
  void moreViewVideoCallAction(EaseChatBarMoreView& moreView) override;
  void didItemInMoreViewAtIndex(EaseChatBarMoreView& moreView, long index) override;
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;
  void proximitySensorChanged(bool isCloseToUser) override;
  void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                          const UIImagePickerMediaInfo& info) override;
  void imagePickerControllerDidCancel(UIImagePickerController& picker) override;
  const std::shared_ptr<UIImagePickerController>& imagePicker() const { return imagePicker_; }

  // --- Read acknowledgements and media.
  bool shouldSendHasReadAckForMessage(const IMMessagePtr& message, bool read);
  void _sendHasReadResponseForMessages(const std::vector<IMMessagePtr>& messages, bool isRead);
  bool _shouldMarkMessageAsRead();
  void _downloadMessageAttachments(const IMMessagePtr& message);
  void _locationMessageCellSelected(const IMessageModelPtr& model);
  void _imageMessageCellSelected(const IMessageModelPtr& model);
  void _videoMessageCellSelected(const IMessageModelPtr& model);
  void _audioMessageCellSelected(const IMessageModelPtr& model);

  // --- Row taps (the cells' delegate).
  void messageCellSelected(const IMessageModelPtr& model) override;
  void statusButtonSelcted(const IMessageModelPtr& model, EaseMessageCell& cell) override;
  void avatarViewSelcted(const IMessageModelPtr& model) override;
  void imageTextCellSelected(const IMessageModelPtr& model);

  // --- The IM client's reports.
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override;
  void cmdMessagesDidReceive(const std::vector<IMMessagePtr>& messages) override;
  void messagesDidDeliver(const std::vector<IMMessagePtr>& messages) override;
  void messagesDidRead(const std::vector<IMMessagePtr>& messages) override;
  void messageStatusDidChange(const IMMessagePtr& message, const IMResult& error) override;
  void messageAttachmentStatusDidChange(const IMMessagePtr& message, const IMResult& error) override;
  void didBecomeActive(const NSNotification& notification);
  void hideImagePicker(const NSNotification& notification);

  // Hints of the screen (a short text over the view).
  void showHint(const std::string& text);

  EaseMessageViewController(std::string conversationChatter, int conversationType);

 protected:
  template <class Screen>
  static std::shared_ptr<Screen> makeScreen(const std::string& conversationChatter, int conversationType) {
    if (conversationChatter.empty()) return nullptr;
    auto screen = std::make_shared<Screen>(conversationChatter, conversationType);
    // Without a store (signed out) there is no conversation to show.
    return screen->openConversation() ? screen : nullptr;
  }
  // Asks the IM client for the conversation (made when missing) and marks it all read.
  bool openConversation();
  std::shared_ptr<EaseMessageViewController> self();
  std::shared_ptr<EaseMessageViewControllerDelegate> delegate() const { return delegate_.lock(); }
  std::shared_ptr<EaseMessageViewControllerDataSource> dataSource() const { return dataSource_.lock(); }
  IMClient& client() const;
  // Runs on the formatting queue (at once when already on it).
  void onMessageQueue(const std::function<void()>& task) const;
  std::vector<Row> formatMessagesOnQueue(const std::vector<IMMessagePtr>& messages);
  // Shows every message of the screen formatted anew (time rows from the start when asked), as the
  // list is once formatted; false when a refresh made while this one waited for the queue has shown
  // a newer list already.
  bool showAllMessages(bool restartTimeRows);
  void insertPage(const std::vector<IMMessagePtr>& messages, std::vector<Row> rows, bool append);
  std::optional<std::string> acceptedRename(const IMMessagePtr& message, const Value& ext);
  void appendRows(const std::vector<IMMessagePtr>& messages, std::vector<Row> rows);
  void reloadAndScrollToLastRow(bool animated);
  bool isEmotionRow(const IMessageModelPtr& model);
  void sendBigEmotion(const std::shared_ptr<EaseEmotion>& emotion);
  void playVoice(const IMessageModelPtr& model);
  // The picker goes and the chat is shown again, as after any time away (read pass included).
  void closePicker(bool animated);
  void downloadThumbnail(const IMMessagePtr& message);

  std::string conversationChatter_;
  int conversationType_ = 0;
  IMConversationPtr conversation_;
  std::vector<IMMessagePtr> messsagesSource_;
  unsigned wholeRefreshes_ = 0;  // showAllMessages calls, so one that waited knows it was overtaken
  unsigned wholeLists_ = 0;  // whole lists showAllMessages put in place, so an append knows its rows are in
  int messageCountOfPage_ = 10;
  bool pageLoading_ = false;  // an older page is on its way (main thread)
  double timeCellHeight_ = 30;
  bool scrollToBottomWhenAppear_ = true;
  std::atomic<bool> isViewDidAppear_{false};
  std::weak_ptr<EaseMessageViewControllerDelegate> delegate_;
  std::weak_ptr<EaseMessageViewControllerDataSource> dataSource_;
  std::shared_ptr<UIView> chatToolbar_;
  std::shared_ptr<UIView> faceView_;
  std::shared_ptr<UIView> chatBarMoreView_;
  std::shared_ptr<UIView> recordView_;
  std::shared_ptr<UIImagePickerController> imagePicker_;
  std::shared_ptr<UIButton> btn_msg_tip_;
  int no_view_message_count_ = 0;
  std::vector<EaseAtTarget> atTargets_;
  std::shared_ptr<DispatchQueue> messageQueue_;
  std::shared_ptr<UILongPressGestureRecognizer> lpgr_;
  std::shared_ptr<UITapGestureRecognizer> tapRecognizer_;

 private:
  static std::optional<Value> extValue(const std::map<std::string, std::any>& ext);
  // The base cell's look as last read for row heights, and the appearance generation it was read at.
  std::optional<EaseBaseMessageCell::HeightLook> heightLook_;
  unsigned long heightLookGeneration_ = 0;
  // Only ever read or written by tasks of the formatting queue.
  double messageTimeIntervalTag_ = 0;
  bool registered_ = false;
};
