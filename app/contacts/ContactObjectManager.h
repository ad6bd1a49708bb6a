#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

class ABAddressBook;
struct ABPerson;

// Posted at the end of every completed read of the phone's address book (no object).
inline constexpr const char* kNotifyLocalContactsChanged = "local_contacts_changed";
// Posted by the change callback after its re-read (no object).
inline constexpr const char* kNotifyNameContactChanged = "NOTIFY_NAME_CONTACT_CHANGED";

// One person of the phone's address book. The records of the last read are shared by every screen
// that holds them; `update_time` and `first_char` are stamped by the screens.
class ContactObject final {
 public:
  std::int32_t person_id = 0;
  std::string order;
  std::string pinYin;
  std::string name;
  // {"name", "email", "sex": "-1", "person_id": the id in decimal}, all texts.
  Value dic = Value::object();
  // One-entry dictionaries {label: number}, in the book's order.
  Value phones = Value::array();
  std::string update_time;
  std::string first_char;
  std::vector<std::string> arr_search_keyword;

  // As the favourites archive holds it (a registered class of the archiver), and back.
  Value archived() const;
  static std::shared_ptr<ContactObject> fromArchive(const Value& archived);
  static bool isArchivedContact(const Value& value);
};

// The one reader of the phone's address book. Access is asked at creation without blocking the
// main thread beyond a short limit; the decision is looked at again whenever the application becomes
// active (the user may have come back from the settings): access taken back drops the people read
// with it. Main thread.
class ContactObjectManager final {
 public:
  static ContactObjectManager& sharedInstance();
  // Forgets the singleton (tests: a new process).
  static void resetSharedInstance();

  // How long creation waits for the answer of the access request before going on without it.
  static constexpr double kAccessWaitSeconds = 2.0;

  bool canAccessAddressbook() const { return canAccessAddressbook_; }
  bool needReloadLocalContact() const { return needReloadLocalContact_; }
  void setNeedReloadLocalContact(bool need) { needReloadLocalContact_ = need; }
  // Null until a read has run.
  const std::shared_ptr<std::vector<std::shared_ptr<ContactObject>>>& contactObjectArray() const {
    return contactObjectArray_;
  }

  // Reads when access is granted and a read is pending; posts "local_contacts_changed".
  void getLocalContactArray();
  std::shared_ptr<ContactObject> getContactObjectById(std::int32_t personId);
  // One record from an address-book person; null when it has no usable name.
  static std::shared_ptr<ContactObject> getConactobj(const ABPerson& person);

  // The application's change callback: re-read, then "NOTIFY_NAME_CONTACT_CHANGED".
  static void addressbookChanged();
  // At launch: when access was granted before, registers the change callback on a handle of the
  // application's own (the reader registers it again on its own handle) and reads at once.
  static void launch();
  // Takes the device's decision again (the user may have changed it in the settings); reads when
  // access is newly granted. Runs whenever the application becomes active.
  void recheckAccess();

  ~ContactObjectManager();
  ContactObjectManager(const ContactObjectManager&) = delete;
  ContactObjectManager& operator=(const ContactObjectManager&) = delete;

 private:
  ContactObjectManager();
  void checkAccess();
  void applyAccess(bool granted);
  // False once access is taken back in the settings, whether or not the application was told yet.
  bool accessStillGranted();

  std::shared_ptr<ABAddressBook> addressBook_;
  bool canAccessAddressbook_ = false;
  bool needReloadLocalContact_ = true;
  std::shared_ptr<std::vector<std::shared_ptr<ContactObject>>> contactObjectArray_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
