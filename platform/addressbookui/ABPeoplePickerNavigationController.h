#pragma once

#include <memory>
#include <vector>

#include "platform/device/ABAddressBook.h"
#include "platform/uikit/UINavigationController.h"

class ABPeoplePickerNavigationController;
class UITableView;

class ABPeoplePickerNavigationControllerDelegate {
 public:
  virtual ~ABPeoplePickerNavigationControllerDelegate() = default;
  virtual void peoplePickerNavigationControllerDidCancel(ABPeoplePickerNavigationController& picker) = 0;
  virtual void peoplePickerNavigationControllerDidSelectPerson(ABPeoplePickerNavigationController& picker,
                                                               const ABPerson& person) = 0;
};

// The address book's people in a list to pick one from; "取消" gives none.
class ABPeoplePickerNavigationController final : public UINavigationController {
 public:
  static std::shared_ptr<ABPeoplePickerNavigationController> create(
      std::weak_ptr<ABPeoplePickerNavigationControllerDelegate> delegate);

  std::shared_ptr<ABPeoplePickerNavigationControllerDelegate> peoplePickerDelegate() const { return delegate_.lock(); }
  // The people listed (read when the list loads).
  const std::vector<ABPerson>& people() const;
  const std::shared_ptr<UITableView>& tableView() const;

  void viewDidLoad() override;

 private:
  class List;
  std::weak_ptr<ABPeoplePickerNavigationControllerDelegate> delegate_;
  std::shared_ptr<List> list_;
};

// The name the book shows for a person: family and given name (Chinese without a blank), else the
// organisation.
std::string ABPersonDisplayName(const ABPerson& person);
