#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/device/ABAddressBook.h"
#include "platform/uikit/UIViewController.h"

class ABNewPersonViewController;
class UIImageView;
class UILabel;
class UITextField;

class ABNewPersonViewControllerDelegate {
 public:
  virtual ~ABNewPersonViewControllerDelegate() = default;
  // The person as stored; null when the user cancelled.
  virtual void newPersonViewControllerDidCompleteWithNewPerson(ABNewPersonViewController& controller,
                                                               const ABPerson* person) = 0;
};

// The editor of one person before it goes into the address book: a new person (record id 0) is
// added, a person of the book is saved over. "完成" stores, "取消" leaves the book as it was.
class ABNewPersonViewController final : public UIViewController {
 public:
  static std::shared_ptr<ABNewPersonViewController> create();

  void setAddressBook(std::shared_ptr<ABAddressBook> book) { addressBook_ = std::move(book); }
  void setDisplayedPerson(const ABPerson& person) { person_ = person; }
  const ABPerson& displayedPerson() const { return person_; }
  void setNewPersonViewDelegate(std::weak_ptr<ABNewPersonViewControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // The editable fields, in screen order: family name, given name, organisation, then one per phone
  // number and one per e-mail address, each with the label shown before it.
  struct Field {
    std::shared_ptr<UILabel> label;
    std::shared_ptr<UITextField> text;
  };
  const std::vector<Field>& fields() const { return fields_; }
  // The field whose label reads `label` (the first one), null when none.
  std::shared_ptr<UITextField> fieldLabelled(const std::string& label) const;

  void done();
  void cancel();

  void viewDidLoad() override;
  void viewWillLayoutSubviews() override;

 private:
  void addField(const std::string& label, const std::string& value);
  ABPerson edited() const;
  void finish(const ABPerson* person);

  std::shared_ptr<ABAddressBook> addressBook_;
  ABPerson person_;
  std::weak_ptr<ABNewPersonViewControllerDelegate> delegate_;
  std::shared_ptr<UIImageView> picture_;
  std::vector<Field> fields_;
  bool finished_ = false;
};
