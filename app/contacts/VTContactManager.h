#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/CGGeometry.h"

class UIButton;
class UIImage;
class UILabel;
class UIView;

// Posted after every change of the chosen list of a pick; every picking list reloads on it.
inline constexpr const char* kNotifyChooseContactChanged = "NOTIFY_NAME_CHOOSE_CONTACT_CHANGED";
// Posted by the chosen bar's confirm, by the kind of the pick (web page, new discussion, add members).
inline constexpr const char* kNotifyChooseContactConfirm = "notify_name_choose_contact_confirm";
inline constexpr const char* kNotifyCreateGroupConfirm = "notify_name_create_group_confirm";
inline constexpr const char* kNotifyImAddMemberConfirm = "notify_name_im_add_member_confirm";

// The contacts singleton: the department paths of an organisation list, the default avatar, the
// cross-screen flags of the directory and the one contact-picking session of the process.
// Read and written on the main thread only.
class VTContactManager final {
 public:
  static VTContactManager& sharedInstance();

  // The default avatar of a person without a picture: a circle in one of nine colours chosen by the
  // sum of the name's UTF-16 units, with the generic figure "default_avatar" over it.
  static std::shared_ptr<UIImage> getHeaderImage(const std::string& name, const CGSize& size);

  // --- Department paths. A path is a list of organisation records ({"id", "name", "pid"}) from the
  // enterprise root down to one department.

  // Each tenant record with its "org" turned into paths, the whole organisation [root] first.
  static Value getAddressData(const Value& tenants);
  // A copy of the tenant with "org" as its paths; null when the flat list holds no root.
  static Value getTenantOrgInfo(const Value& tenant, bool onlyUseDepartment);
  // Takes the first record whose parent is `id` (and every record equal to it) out of `working`.
  static Value getDepartment(const Value& id, Value& working);
  // The path's names joined with "-", the root's left out unless `hasCompanyName` (a path of one
  // record gives its name).
  static std::string getDepartmentName(const Value& path, bool hasCompanyName);
  // Each tenant with its department paths only and their names under "orgString"; a tenant whose
  // list has no root (a person in no department) stays, with no paths.
  static Value getDepartmentInfo(const Value& tenants);
  // Runs `read` (an answer's envelope and paths) at once when the answer is small, else on a global
  // queue, and then `apply` with its result on the main queue: a large organisation is read without
  // holding the screen.
  static void readAnswer(std::size_t answerBytes, std::function<Value()> read, std::function<void(Value&)> apply);
  static constexpr std::size_t kLargeAnswerBytes = 64 << 10;

  // --- Cross-screen flags

  // Set while a finger presses a tile of a grid, so a second finger's tile takes no touch.
  bool isClicking() const { return isClicking_; }
  void setIsClicking(bool clicking) { isClicking_ = clicking; }
  // A search screen is open over the messages tab, or over the contacts tab.
  bool isSearchPeopleByMsg() const { return isSearchPeopleByMsg_; }
  void setIsSearchPeopleByMsg(bool open) { isSearchPeopleByMsg_ = open; }
  bool isSearchPeopleByContact() const { return isSearchPeopleByContact_; }
  void setIsSearchPeopleByContact(bool open) { isSearchPeopleByContact_ = open; }
  // The directory is open to add a person to the user's friends.
  bool isAddCollection() const { return isAddCollection_; }
  void setIsAddCollection(bool add) { isAddCollection_ = add; }
  // The directory is open to pick the partner of an IM talk or the receiver of an IM share.
  bool selectIm() const { return selectIm_; }
  void setSelectIm(bool selectIm) { selectIm_ = selectIm; }

  // --- The contact-picking session

  // 1 a web page's pick, 2 a new discussion, 3 members added to a discussion.
  long chooseContactType() const { return chooseContactType_; }
  void setChooseContactType(long type) { chooseContactType_ = type; }
  // The chosen people in the order chosen (directory records); empty before the first pick.
  const Value& arrContacts() const { return *arrContacts_; }
  // Replaces the list without telling the observers (the cancel of a web page's pick).
  void setArrContacts(const Value& contacts);
  // The members of the discussion being edited: shown chosen, never chosen or removed.
  const Value& arrExisted() const { return *arrExisted_; }
  // The most people single picks may bring the list to (0 or less: no limit), and its tip.
  long maxLimit() const { return maxLimit_; }
  void setMaxLimit(long limit) { maxLimit_ = limit; }
  const std::string& limitTips() const { return limitTips_; }
  void setLimitTips(const std::string& tips) { limitTips_ = tips; }

  // The bar of the session over every screen of the key window, and its count and confirm button.
  const std::shared_ptr<UIView>& viewChoosedContact() const { return viewChoosedContact_; }
  const std::shared_ptr<UILabel>& lblContact() const { return lblContact_; }
  const std::shared_ptr<UIButton>& btnConfirm() const { return btnConfirm_; }

  // Told of every single insertion and removal of the chosen list; keyed by `observer`.
  using ContactsObserver = std::function<void()>;
  void addContactsObserver(const void* observer, ContactsObserver callback);
  void removeContactsObserver(const void* observer);

  // Starts a session: the members (null empties them, a non-list keeps them), the kind, an empty
  // chosen list, the observer and the bar. The limit stays as the opener set it.
  void initChooseContactStatusView(const void* observer, ContactsObserver callback, long type,
                                   const Value& existed);
  void initExistedContact(const Value& existed);
  // Toggles one person, refusing with the tip a pick beyond the limit.
  void actionSelectContact(const Value& person);
  // Adds a group of people (no limit), leaving out the chosen and the members.
  void addSelectContact(const Value& people);
  void removeSelectContactByObj(const Value& person);
  // The chosen entry at the index; nothing for an index outside the list.
  void removeSelectContact(long index);
  void configChoosedContactControlValue();
  bool existedInGroup(const Value& person) const;
  // Whether the chosen list holds the person (by account id; records without one by all they carry).
  bool isChosen(const Value& person) const;
  void removeSelectedView();
  void choosedContactViewClick();
  void chooseContactConfirm();

  // The IM identity of a person record or member record ("" without one).
  static std::string imIdentity(const Value& record);
  // The bottom clearance of a list shown during a pick: the bar, and the home indicator's band.
  static CGFloat chosenBarClearance();

  VTContactManager(const VTContactManager&) = delete;
  VTContactManager& operator=(const VTContactManager&) = delete;

 private:
  VTContactManager();
  void insertContact(const Value& person);
  void eraseContact(std::size_t index);
  void tellObservers();

  bool selectIm_ = false;
  bool isClicking_ = false;
  bool isSearchPeopleByMsg_ = false;
  bool isSearchPeopleByContact_ = false;
  bool isAddCollection_ = false;
  long chooseContactType_ = 0;
  std::unique_ptr<Value> arrContacts_;
  std::unique_ptr<Value> arrExisted_;
  long maxLimit_ = 0;
  std::string limitTips_;
  std::shared_ptr<UIView> viewChoosedContact_;
  std::shared_ptr<UILabel> lblContact_;
  std::shared_ptr<UIButton> btnConfirm_;
  std::vector<std::pair<const void*, ContactsObserver>> observers_;
};
