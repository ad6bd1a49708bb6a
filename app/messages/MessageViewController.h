#pragma once

#include <memory>

#include "app/core/VTViewController.h"
#include "app/shell/ShellTabRoots.h"

// The messages tab's root screen, the initial screen of the storyboard "MessageViewController".
// So far it has what the shell calls of it; the thread list comes with the message centre.
class MessageViewController final : public VTViewController, public MessageListRouting {
 public:
  static constexpr const char* kStoryboard = "MessageViewController";
  static std::shared_ptr<MessageViewController> create() { return std::make_shared<MessageViewController>(); }
  static void registerStoryboard();

  void viewDidLoad() override;

  // Stamps the latest thread-list request (milliseconds since 1970); an older answer is dropped.
  double timestamp_msg_vantrel() const { return timestamp_msg_vantrel_; }
  void setTimestamp_msg_vantrel(double stamp) override { timestamp_msg_vantrel_ = stamp; }
  // Refreshes the thread list when the application is active, a user is signed in and the network
  // is reachable; answers whether it asked.
  bool requestGetMsgList(double stamp) override;
  // The search panel comes with the message centre's search; until then the shortcut only shows
  // the tab.
  void shortcut_search_by_msgList() override {}
  // Pushes the often-used apps screen with the bottom bar hidden.
  void showLike() override;
  // The unread count of the shown threads on the tab and the icon (none shown yet: 0).
  void set_msg_count_tabbar();
  long unreadCount() const { return 0; }

 private:
  double timestamp_msg_vantrel_ = 0;
};
