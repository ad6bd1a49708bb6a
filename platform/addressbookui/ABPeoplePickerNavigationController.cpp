/*
 * Shows the people of the address book as a sorted list inside a navigation controller and passes
 * the user's choice, or the cancelling, to a delegate. The picker owns the list screen, and the
 * list points back weakly to reach the delegate through it. People are read and sorted once, when
 * the list's view loads, and the table's row numbers are indexes into that sorted vector. The
 * accessors of the picker load the view first, so they can be called before anything is on screen.
 */
#include "platform/addressbookui/ABPeoplePickerNavigationController.h"

#include <algorithm>

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"
#include "platform/uikit/UIViewController.h"

// "Smith" and "John" give "John Smith", while "张" and "三" give "张三". When one of the names is
// empty the other stands alone, without a stray blank. With neither, the organisation is used, and
// the result is empty if that is empty too.
std::string ABPersonDisplayName(const ABPerson& person) {
  const std::string names = person.lastName + person.firstName;
  // In UTF-8 each byte of a character outside ASCII is 0x80 or more. The parameter must be
  // unsigned: where char is signed, such bytes would be negative and the test would never hold.
  const bool wide = std::any_of(names.begin(), names.end(), [](unsigned char c) { return c >= 0x80; });
  std::string name;
  if (person.lastName.empty() || person.firstName.empty() || wide) {
    name = person.lastName + person.firstName;
  } else {
    name = person.firstName + " " + person.lastName;
  }
  return name.empty() ? person.organization : name;
}

// The list screen at the root of the picker.
class ABPeoplePickerNavigationController::List final : public UIViewController,
                                                       public UITableViewDataSource,
                                                       public UITableViewDelegate {
 public:
  // Weak because the picker holds this list by a shared pointer; a strong pointer back would keep
  // both alive for good.
  std::weak_ptr<ABPeoplePickerNavigationController> picker;
  std::vector<ABPerson> people;
  std::shared_ptr<UITableView> table;

  void viewDidLoad() override {
    UIViewController::viewDidLoad();
    setTitle("通讯录");
    auto self = std::static_pointer_cast<List>(shared_from_this());
    auto cancel = UIBarButtonItem::createWithTitle("取消", UIBarButtonItemStylePlain);
    // The list holds the button through its navigation item, so an action that held the list
    // strongly would form a cycle. If the list, the picker or the delegate is gone, the tap does
    // nothing.
    std::weak_ptr<List> weak = self;
    cancel->setAction([weak](UIBarButtonItem&) {
      auto list = weak.lock();
      auto owner = list ? list->picker.lock() : nullptr;
      if (!owner) return;
      if (auto delegate = owner->peoplePickerDelegate()) delegate->peoplePickerNavigationControllerDidCancel(*owner);
    });
    navigationItem().setRightBarButtonItem(cancel);
    // Filled and sorted before the table gets its data source, so the row count and the cells come
    // from the final order.
    people = ABAddressBook::create()->copyArrayOfAllPeople();
    // Names compare byte by byte, so ASCII names come before Chinese ones, and Chinese ones follow
    // their code points, not their pronunciation. People with equal display names keep the order
    // of the book.
    std::stable_sort(people.begin(), people.end(), [](const ABPerson& a, const ABPerson& b) {
      return ABPersonDisplayName(a) < ABPersonDisplayName(b);
    });
    table = UITableView::create(view()->bounds(), UITableViewStylePlain);
    table->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
    table->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
    view()->addSubview(table);
  }
  void viewWillLayoutSubviews() override {
    UIViewController::viewWillLayoutSubviews();
    table->setFrame(view()->bounds());
  }
  NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return static_cast<NSInteger>(people.size()); }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& path) override {
    // A reused cell still carries another person's texts. Both labels are therefore set each time,
    // and the second is set to an empty string for a person without phones.
    auto cell = tableView.dequeueReusableCellWithIdentifier("person");
    if (!cell) cell = UITableViewCell::create(UITableViewCellStyleSubtitle, "person");
    const ABPerson& person = people.at(static_cast<std::size_t>(path.row()));
    cell->textLabel()->setText(ABPersonDisplayName(person));
    cell->detailTextLabel()->setText(person.phones.empty() ? std::string() : person.phones.front().second);
    return cell;
  }
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& path) override {
    // Done first, while the table is certain to be there, because the delegate's answer may take
    // down the screen.
    tableView.deselectRowAtIndexPath(path, true);
    auto owner = picker.lock();
    if (!owner || static_cast<std::size_t>(path.row()) >= people.size()) return;
    // A copy: the delegate may close the picker and with it this list.
    const ABPerson chosen = people[static_cast<std::size_t>(path.row())];
    if (auto delegate = owner->peoplePickerDelegate()) delegate->peoplePickerNavigationControllerDidSelectPerson(*owner, chosen);
  }
};

// The picker must already be held by a shared pointer when the list takes its weak reference. That
// reference is set before the list becomes the root controller, so it is in place whenever the
// list's view loads.
std::shared_ptr<ABPeoplePickerNavigationController> ABPeoplePickerNavigationController::create(
    std::weak_ptr<ABPeoplePickerNavigationControllerDelegate> delegate) {
  auto picker = std::make_shared<ABPeoplePickerNavigationController>();
  picker->delegate_ = std::move(delegate);
  picker->list_ = std::make_shared<List>();
  picker->list_->picker = picker;
  picker->initWithRootViewController(picker->list_);
  return picker;
}

// Asking for the view runs the list's viewDidLoad(), which fills the vector. The reference points
// into the list and is valid as long as the picker lives.
const std::vector<ABPerson>& ABPeoplePickerNavigationController::people() const {
  list_->view();  // loaded on first look
  return list_->people;
}

const std::shared_ptr<UITableView>& ABPeoplePickerNavigationController::tableView() const {
  // Before the view loads the table pointer is null, so the loading has to come first here as
  // well.
  list_->view();
  return list_->table;
}

void ABPeoplePickerNavigationController::viewDidLoad() {
  UINavigationController::viewDidLoad();
  navigationBar().setTranslucent(false);
}
