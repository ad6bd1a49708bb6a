#pragma once

// What the shell's entry routing asks of the root screens of the tabs. The messages tab's root
// (MessageViewController) and the contacts tab's root (ContactMainViewController) answer these, so
// the routing finds them by what they do, whichever class builds them.
class MessageListRouting {
 public:
  virtual ~MessageListRouting() = default;
  // Stamps the latest thread-list request, in milliseconds since 1970.
  virtual void setTimestamp_msg_vantrel(double milliseconds) = 0;
  // Refreshes the server's thread list; an answer older than the latest stamp is dropped. Answers
  // whether it asked.
  virtual bool requestGetMsgList(double milliseconds) = 0;
  // Opens the search panel over the message list.
  virtual void shortcut_search_by_msgList() = 0;
  // Pushes the often-used apps screen.
  virtual void showLike() = 0;
};

class ContactSearchRouting {
 public:
  virtual ~ContactSearchRouting() = default;
  // Opens the contacts search screen.
  virtual void shortcut_search() = 0;
};
