#include "app/contacts/ContactMainViewController.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/contacts/VTContactManager.h"
#include "app/core/Utility.h"
#include "app/core/VTToast.h"
#include "app/im/ImManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableView.h"

namespace {

constexpr CGFloat kChosenBarHeight = 50;

UIColor blue() { return UIColor(0x24 / 255.0, 0x9b / 255.0, 1, 1); }

}  // namespace

std::shared_ptr<ContactMainViewController> ContactMainViewController::create() {
  return std::make_shared<ContactMainViewController>();
}

void ContactMainViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  view()->setBackgroundColor(UIColor::whiteColor());

  tableView_ = UITableView::create(view()->bounds());
  tableView_->setDataSource(std::static_pointer_cast<UITableViewDataSource>(
      std::static_pointer_cast<ContactMainViewController>(shared_from_this())));
  tableView_->setDelegate(std::static_pointer_cast<UITableViewDelegate>(
      std::static_pointer_cast<ContactMainViewController>(shared_from_this())));
  view()->addSubview(tableView_);

  auto self = std::static_pointer_cast<ContactMainViewController>(shared_from_this());
  if (!isPicker()) {
    // The tab's first screen has nowhere to go back to.
    setTitle("通讯录");
    navigationItem().setHidesBackButton(true);
    return;
  }
  setTitle("选择联系人");
  auto cancelItem = UIBarButtonItem::createWithTitle("取消", UIBarButtonItemStylePlain);
  cancelItem->setTarget(self, &ContactMainViewController::cancel);
  navigationItem().setLeftBarButtonItem(cancelItem);

  // A web page's pick shows who is chosen and confirms them all at once; an IM pick takes one tap.
  if (isActionChooseContact_ && !VTContactManager::sharedInstance().selectIm()) {
    chosenBar_ = UIView::create(CGRectZero);
    chosenBar_->setBackgroundColor(UIColor(0.97, 0.97, 0.97, 1));
    chosenLabel_ = UILabel::create(CGRectZero);
    chosenLabel_->setFont(UIFont::systemFontOfSize(14));
    chosenLabel_->setTextColor(UIColor(0.4, 0.4, 0.4, 1));
    chosenLabel_->setLineBreakMode(NSLineBreakByTruncatingTail);
    chosenBar_->addSubview(chosenLabel_);
    confirmButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    confirmButton_->setBackgroundColor(blue());
    confirmButton_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    confirmButton_->titleLabel()->setFont(UIFont::systemFontOfSize(15));
    confirmButton_->layer().setCornerRadius(4);
    confirmButton_->addTarget(self, &ContactMainViewController::confirm, UIControlEventTouchUpInside);
    chosenBar_->addSubview(confirmButton_);
    view()->addSubview(chosenBar_);
  }
  refreshChosen();
}

void ContactMainViewController::viewWillLayoutSubviews() {
  UIViewController::viewWillLayoutSubviews();
  const CGRect bounds = view()->bounds();
  const CGFloat bar = chosenBar_ ? kChosenBarHeight : 0;
  tableView_->setFrame(CGRectMake(0, 0, bounds.size.width, bounds.size.height - bar));
  if (!chosenBar_) return;
  chosenBar_->setFrame(CGRectMake(0, bounds.size.height - bar, bounds.size.width, bar));
  confirmButton_->setFrame(CGRectMake(bounds.size.width - 95, 8, 85, 34));
  chosenLabel_->setFrame(CGRectMake(12, 0, bounds.size.width - 119, bar));
}

NSInteger ContactMainViewController::numberOfRowsInSection(UITableView&, NSInteger) {
  return static_cast<NSInteger>(VTContactManager::sharedInstance().people().size());
}

std::shared_ptr<UITableViewCell> ContactMainViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                  const NSIndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier("person");
  if (!cell) cell = UITableViewCell::create(UITableViewCellStyleDefault, "person");
  const Value people = VTContactManager::sharedInstance().people();
  const auto row = static_cast<std::size_t>(indexPath.row());
  cell->textLabel()->setText(row < people.size() ? Utility::noneNullString(people[row].value("name", Value())) : "");
  const bool chosen = std::find(chosen_.begin(), chosen_.end(), row) != chosen_.end();
  cell->setAccessoryType(chosen ? UITableViewCellAccessoryCheckmark : UITableViewCellAccessoryNone);
  return cell;
}

void ContactMainViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  VTContactManager& contacts = VTContactManager::sharedInstance();
  const Value people = contacts.people();
  const auto row = static_cast<std::size_t>(indexPath.row());
  if (row >= people.size() || !isPicker()) return;

  if (contacts.selectIm()) {
    contacts.setSelectIm(false);
    ImManager::sharedInstance().setDic_contact(people[row]);
    finish(kNotifyImCreateConversationPlugin);
    return;
  }
  const auto found = std::find(chosen_.begin(), chosen_.end(), row);
  if (found != chosen_.end()) {
    chosen_.erase(found);
  } else if (contacts.maxLimit() > 0 && static_cast<long>(chosen_.size()) >= contacts.maxLimit()) {
    VTToast::showToastMessage(contacts.limitTips());
    return;
  } else {
    chosen_.push_back(row);
  }
  refreshChosen();
  tableView.reloadData();
}

void ContactMainViewController::refreshChosen() {
  if (!chosenBar_) return;
  const Value people = VTContactManager::sharedInstance().people();
  std::string names;
  for (std::size_t row : chosen_) {
    if (row >= people.size()) continue;
    if (!names.empty()) names += "、";
    names += Utility::noneNullString(people[row].value("name", Value()));
  }
  chosenLabel_->setText(names.empty() ? "未选择" : "已选择：" + names);
  confirmButton_->setTitle("确定(" + std::to_string(chosen_.size()) + ")", UIControlStateNormal);
}

void ContactMainViewController::confirm() {
  const Value people = VTContactManager::sharedInstance().people();
  Value chosen = Value::array();
  for (std::size_t row : chosen_) {
    if (row < people.size()) chosen.push_back(people[row]);
  }
  VTContactManager::sharedInstance().setArrContacts(chosen);
  finish(kNotifyPluginChooseContactFinish);
}

void ContactMainViewController::cancel() {
  VTContactManager& contacts = VTContactManager::sharedInstance();
  contacts.setArrContacts(Value::array());
  // An IM pick left without a person starts nothing; a page's pick hears an empty list.
  if (contacts.selectIm()) {
    contacts.setSelectIm(false);
    ImManager::sharedInstance().clearPendingShare();
    finish(nullptr);
    return;
  }
  finish(kNotifyPluginChooseContactFinish);
}

void ContactMainViewController::finish(const char* notification) {
  UIViewController* requester = requester_;
  auto post = [notification, requester] {
    if (notification) NSNotificationCenter::defaultCenter().postNotificationName(notification, requester);
  };
  std::shared_ptr<UIViewController> presented = navigationController();
  if (!presented) presented = std::static_pointer_cast<UIViewController>(shared_from_this());
  if (!presented->presentingViewController()) {
    post();
    return;
  }
  // The picker closes first, so what the notification opens shows over the requester.
  presented->dismissViewControllerAnimated(true, post);
}
