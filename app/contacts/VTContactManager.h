#pragma once

#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/CGGeometry.h"

class UIImage;

// The contacts singleton. For now it holds the cross-screen flag that tells the directory screens
// they were opened to pick the partner of an IM talk or the receiver of an IM share, and the people
// chosen in the current pick. Read and written on the main thread only.
class VTContactManager final {
 public:
  static VTContactManager& sharedInstance();

  // The default avatar of a person without a picture: a circle in one of nine colours chosen by the
  // sum of the name's UTF-16 units, with the generic figure "default_avatar" over it.
  static std::shared_ptr<UIImage> getHeaderImage(const std::string& name, const CGSize& size);

  bool selectIm() const { return selectIm_; }
  void setSelectIm(bool selectIm) { selectIm_ = selectIm; }

  // The chosen people of the current pick, in the order chosen: directory records with "name",
  // "avatar", "id", "bmr_user_id" and "im" {"im_user_id"}. An array, empty until someone is chosen.
  const Value& arrContacts() const { return *arrContacts_; }
  void setArrContacts(const Value& contacts);

  // The most people one pick may choose (0 or less: no limit), and the text shown when a choice
  // would pass it.
  long maxLimit() const { return maxLimit_; }
  void setMaxLimit(long limit) { maxLimit_ = limit; }
  const std::string& limitTips() const { return limitTips_; }
  void setLimitTips(const std::string& tips) { limitTips_ = tips; }

  // The people the picker offers, directory records as in arrContacts. Until the enterprise
  // directory is loaded here, the IM users known to this device.
  Value people() const;
  void setPeople(const Value& people);

  // Set while a finger presses a tile of a grid, so a second finger's tile takes no touch.
  bool isClicking() const { return isClicking_; }
  void setIsClicking(bool clicking) { isClicking_ = clicking; }

  // A search screen is open over the messages tab, or over the contacts tab.
  bool isSearchPeopleByMsg() const { return isSearchPeopleByMsg_; }
  void setIsSearchPeopleByMsg(bool open) { isSearchPeopleByMsg_ = open; }
  bool isSearchPeopleByContact() const { return isSearchPeopleByContact_; }
  void setIsSearchPeopleByContact(bool open) { isSearchPeopleByContact_ = open; }

  VTContactManager(const VTContactManager&) = delete;
  VTContactManager& operator=(const VTContactManager&) = delete;

 private:
  VTContactManager();

  bool selectIm_ = false;
  bool isClicking_ = false;
  bool isSearchPeopleByMsg_ = false;
  bool isSearchPeopleByContact_ = false;
  std::unique_ptr<Value> arrContacts_;
  std::unique_ptr<Value> people_;  // null: from the IM users
  long maxLimit_ = 0;
  std::string limitTips_;
};
