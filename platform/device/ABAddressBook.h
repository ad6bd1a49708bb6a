#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One person of the address book, as the book holds it.
struct ABPerson {
  std::int32_t recordId = 0;
  std::string firstName;
  std::string lastName;
  std::string prefix;
  std::string suffix;
  std::string organization;
  std::vector<std::string> emails;
  // In the book's order: the label as the user sees it ("" without one) and the number as stored.
  std::vector<std::pair<std::string, std::string>> phones;
  // The picture as stored in the book (encoded bytes; empty when it is only linked or there is none).
  std::string imageData;
  bool hasImage = false;
  // The card as it was read, for the vCard folder (its file, its place there and a digest of its
  // text): a save writes over that card only as it was read. Empty for a person the book did not give.
  std::string revision;
};

enum ABAuthorizationStatus : int {
  kABAuthorizationStatusNotDetermined = 0,
  kABAuthorizationStatusRestricted = 1,
  kABAuthorizationStatusDenied = 2,
  kABAuthorizationStatusAuthorized = 3,
};

// Where the people come from: the desktop's address book or a folder of vCards.
class ABAddressBookSource {
 public:
  virtual ~ABAddressBookSource() = default;
  // Every person, in the book's order, each with a record id of its own: the one updatePerson finds
  // it by. Called on the main thread.
  virtual std::vector<ABPerson> allPeople() = 0;
  // `changed` runs on the main thread after each change of the book, until unwatch(token).
  virtual std::uint64_t watch(std::function<void()> changed) = 0;
  virtual void unwatch(std::uint64_t token) = 0;
  // A new person: true once stored, with its record id filled in. Read-only books refuse.
  virtual bool addPerson(ABPerson&) { return false; }
  // The person of that record id, its names, organisation, numbers, addresses and picture replaced
  // by these; what the book holds beyond them stays. False when the person is gone.
  virtual bool updatePerson(const ABPerson&) { return false; }
};

// A handle on the phone's address book. The user's decision on access is the device's: asked once
// through the system prompt, changed afterwards only in the system settings.
class ABAddressBook final {
 public:
  static std::shared_ptr<ABAddressBook> create();
  ~ABAddressBook();
  ABAddressBook(const ABAddressBook&) = delete;
  ABAddressBook& operator=(const ABAddressBook&) = delete;

  static ABAuthorizationStatus getAuthorizationStatus();
  // Answered once, on a worker thread as on the platform: at once when the user decided before,
  // else when the user answers the prompt.
  void requestAccess(std::function<void(bool granted)> completion);

  // Empty without access.
  std::vector<ABPerson> copyArrayOfAllPeople() const;
  std::optional<ABPerson> getPersonWithRecordID(std::int32_t recordId) const;
  // Writing needs access: a new person (its record id filled in), or a changed one.
  bool addPerson(ABPerson& person);
  bool savePerson(const ABPerson& person);

  // Runs `callback` on the main thread after each change of the book while this handle lives;
  // a second registration of the same id replaces the first.
  void registerExternalChangeCallback(const std::string& id, std::function<void()> callback);
  void unregisterExternalChangeCallback(const std::string& id);

  // System: the process's source; null puts back the default (the desktop's address book when its
  // service answers, else the vCard folder; none when the module does not load, which leaves the book
  // empty and unwritable). Handles made earlier keep theirs.
  static void setSource(std::shared_ptr<ABAddressBookSource> source);
  static std::shared_ptr<ABAddressBookSource> source();
  // System: a source made by the address book's module (libchengfan-addressbook.so) in `moduleFolder`,
  // which brings the desktop's contact libraries with it: the desktop's book when
  // `desktopTimeoutSeconds` is not 0 and its service answers by then, else the vCard folder `folder`.
  // Null, with a log line saying why, when the module does not load.
  static std::shared_ptr<ABAddressBookSource> loadSource(const std::string& moduleFolder, const std::string& folder,
                                                         unsigned desktopTimeoutSeconds);
  // Where the module is (LoadableModule::folder).
  static std::string moduleFolder();
  // System: the decision in the settings from now on.
  static void setAuthorizationStatus(ABAuthorizationStatus status);
  // System: how the user answers the prompt while the status is not determined (default: grant,
  // since the book is the desktop user's own).
  static void setPromptAnswer(std::function<bool()> answer);
  // System: the prompts shown so far.
  static std::size_t promptCount();
  // System: back to not determined, the default prompt answer and source.
  static void resetDevice();

 private:
  ABAddressBook() = default;

  std::shared_ptr<ABAddressBookSource> source_;
  std::vector<std::pair<std::string, std::uint64_t>> watches_;
};

// The two sources live in the address book's module; the application makes them through loadSource,
// tests may link them (cf_vcard_sources).

// The book kept as one vCard file per person (".vcf", several cards in one file allowed) in a
// folder, watched for changes. A person's record id comes from the card's UID, else from its file
// and position, so cards without a UID stay distinct people; a UID an earlier card of the book has
// (the same file imported twice) takes the card's file and position too, so every card is a record
// of its own. A save finds the card by its id and writes only when the card is still the one read.
class ABVCardFolderSource final : public ABAddressBookSource {
 public:
  explicit ABVCardFolderSource(std::string folder);
  ~ABVCardFolderSource() override;

  std::vector<ABPerson> allPeople() override;
  std::uint64_t watch(std::function<void()> changed) override;
  void unwatch(std::uint64_t token) override;
  // A new person is a file of its own, named by its UID.
  bool addPerson(ABPerson& person) override;
  bool updatePerson(const ABPerson& person) override;

  const std::string& folder() const { return folder_; }
  // The default folder: Library/AddressBook of the sandbox (defined with the book, not in the module).
  static std::string defaultFolder();

  // The persons of one vCard text (one or more cards), ids from `origin` where a card has no UID or
  // one an earlier card of the text has.
  static std::vector<ABPerson> parse(const std::string& text, const std::string& origin);

 private:
  struct Monitor;
  std::string folder_;
  std::unique_ptr<Monitor> monitor_;
};

// The desktop's address book through its data service; null from `connect` when the service does
// not answer within the time limit.
class ABEvolutionSource final : public ABAddressBookSource {
 public:
  static std::unique_ptr<ABEvolutionSource> connect(unsigned timeoutSeconds);
  ~ABEvolutionSource() override;

  std::vector<ABPerson> allPeople() override;
  std::uint64_t watch(std::function<void()> changed) override;
  void unwatch(std::uint64_t token) override;
  bool addPerson(ABPerson& person) override;
  bool updatePerson(const ABPerson& person) override;

 private:
  struct Impl;
  ABEvolutionSource() = default;
  std::unique_ptr<Impl> impl_;
};

// A stable 31-bit record id for a person's identity text; 0 is never given.
std::int32_t ABRecordIdForKey(const std::string& key);
// The label the user sees for a vCard TEL type list ("CELL", "HOME;VOICE" and the like).
std::string ABLocalizedPhoneLabel(const std::vector<std::string>& types);
