#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSRange.h"
#include "platform/foundation/ValueFwd.h"

class ContactObject;
class UIViewController;
class VTViewController;

// A text prepared for repeated matching: its lower case and its pinyin's lower case.
struct SearchableText {
  std::string lower;
  std::string pinyinLower;
  static SearchableText of(const std::string& text);
  // What `SearchHelper::searchString` answers for this text and a keyword already in lower case.
  bool matches(const std::string& lowerKeyword) const;
};

// The phone book's search keys in lower case and its numbers as text, packed in one run: a keystroke
// then reads them in order instead of chasing every person's key list and number dictionaries.
// Made from the records as they are, and good while they live; a search still writes their `first_char`.
class PhoneBookKeys final {
 public:
  explicit PhoneBookKeys(const std::vector<std::shared_ptr<ContactObject>>& people);

  struct Person {
    ContactObject* record = nullptr;
    std::uint32_t keys = 0;     // its first key in `spans`; its numbers follow its keys
    std::uint32_t numbers = 0;  // its first number
    std::uint32_t end = 0;
  };
  const std::vector<Person>& people() const { return people_; }
  std::string_view text(std::uint32_t span) const {
    return {text_.data() + spans_[span].offset, spans_[span].length};
  }

 private:
  struct Span {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  std::vector<Person> people_;
  std::vector<Span> spans_;
  std::string text_;
};

// The rules of the unified search: which phone-book people match a keyword, when a cached message
// matches a typed keyword or a spoken sentence, the server's word split, the openers of a message
// found by the search and the recent-contact record on the app server. No state but the phone book's
// keys prepared for its latest read; main thread.
class SearchHelper final {
 public:
  static constexpr const char* kPhoneBookGroup = "手机通讯录";
  static constexpr const char* kMessageGroup = "消息";

  // The phone-book group of the people whose search keys begin with the keyword or whose numbers
  // hold it (at most five rows unless `searchAll`), in an array; empty when nothing matches, the
  // address book is closed to the application or an IM partner is being picked.
  static Value searchLocalContact(const std::string& keyword, bool searchAll, long searchAction);
  // The same over the given people (writes their `first_char`).
  static Value searchLocalContact(const std::vector<std::shared_ptr<ContactObject>>& people,
                                  const std::string& keyword, bool searchAll, long searchAction);
  // The same over people whose keys were prepared ahead.
  static Value searchLocalContact(const PhoneBookKeys& people, const std::string& keyword, bool searchAll,
                                  long searchAction);

  // The text, or its pinyin, holds the keyword, ignoring case; never for an empty keyword.
  static bool searchString(const std::string& text, const std::string& keyword);
  // The title, or the description without its tags, matches the keyword.
  static bool isFindResult(const std::string& title, const std::string& keyword, const std::string& desc);
  // {"person": [...], "time": [...]} of the entries of "items"; {} for a non-dictionary.
  static Value parseFenci(const Value& fenci);
  // The same over prepared texts (the description's without its tags).
  static bool isFindResult(const SearchableText* title, const std::string& lowerKeyword, const SearchableText* desc);
  // Whether a cached message matches a spoken sentence (its words, its app words, its one time word).
  static bool voiceLocalMessageMatchRule(const std::string& text, const std::string& title, const std::string& desc,
                                         const Value& fc, const std::string& appCode, const std::string& msgTime);
  // The rule without its first test (the sentence found in the title or description).
  static bool voiceRuleBeyondText(const std::string& text, const Value& fc, const std::string& appCode,
                                  const std::string& msgTime);
  // Whether the message time (yyyy-MM-dd HH:mm:ss, local) lies in the period the time word names,
  // seen from `now`.
  static bool messageTimeInPeriod(const std::string& timeWord, const std::string& msgTime, Clock::time_point now);

  // Openers of a message result: the message stream showing that one message, the message's own
  // page, and a message of the server's voice answer.
  static void openMsgDetail(const Value& record, const std::shared_ptr<UIViewController>& vc);
  static void openSingleMessage(const Value& record, const std::shared_ptr<UIViewController>& vc);
  static void openSingleMessageFromServer(const Value& message, const Value& app,
                                          const std::shared_ptr<UIViewController>& vc);
  // Records the person as the user's recent contact on the app server, then "add_favorite_server".
  static void requestAddFavoritePeople(const std::shared_ptr<VTViewController>& vc, const Value& person);

  // Text helpers shared with the rows: full lower case, and the UTF-16 ranges to colour for a
  // keyword (direct occurrences, then the characters whose pinyin covers the keyword).
  static std::string lowercase(const std::string& text);
  struct Highlight {
    std::string text;  // the shown text (cut at the front for a late first match)
    std::vector<NSRange> ranges;
  };
  // Nothing coloured: no ranges. `limitWidth` measures the cut of a line whose first match lies past
  // index 20 (the 11-point font; the screen width less 65).
  static Highlight highlightRanges(const std::string& text, const std::string& keyword, double limitWidth);

  SearchHelper() = delete;
};
