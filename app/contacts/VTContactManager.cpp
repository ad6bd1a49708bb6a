/*
 * Draws default avatars, hands read answers to their callers and runs the process's one
 * contact-picking session. initChooseContactStatusView opens a session: it fills arrExisted_,
 * empties arrContacts_, registers an observer and puts the bar on the key window. Picks and
 * removals then pass through insertContact and eraseContact, which change arrContacts_ and tell
 * the observers. The bar's label and button follow the list only when
 * configChoosedContactControlValue is called. chooseContactConfirm posts a notification picked by
 * chooseContactType_; it carries no people, and the choice stays in arrContacts_.
 */
#include "app/contacts/VTContactManager.h"

#include <nlohmann/json.hpp>

#include "app/contacts/ChoosedContactController.h"
#include "app/core/SafeArea.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/ValueFields.h"
#include "app/search/VTContactSearchViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Shared by the bar's frame, its label and button, and chosenBarClearance, so that lists shown
// above the bar keep the right distance when it changes.
constexpr CGFloat kBarHeight = 49;
constexpr const char* kChosenPrefix = "已选择:";

using ValueFields::member;
using ValueFields::text;

// Records spell the account id in two ways; bmr_user_id wins when both are filled.
std::string identity(const Value& record) {
  std::string id = text(record, "bmr_user_id");
  return id.empty() ? text(record, "bmrUserId") : id;
}

// Two records are one person by their account id; records without one are matched by all they
// carry, so two strangers without ids are never taken for each other.
bool managerSamePerson(const Value& a, const Value& b) {
  if (!a.is_object() || !b.is_object()) return false;
  const std::string idA = identity(a);
  const std::string idB = identity(b);
  // One id is enough to decide: a record with an id never equals one without, even if all their
  // other fields agree.
  if (!idA.empty() || !idB.empty()) return idA == idB;
  return a == b;
}

bool listHolds(const Value& list, const Value& person) {
  if (!list.is_array()) return false;
  for (const Value& entry : list) {
    if (managerSamePerson(entry, person)) return true;
  }
  return false;
}

}  // namespace

VTContactManager& VTContactManager::sharedInstance() {
  static VTContactManager* instance = new VTContactManager();  // lives for the process
  return *instance;
}

VTContactManager::VTContactManager()
    : arrContacts_(std::make_unique<Value>(Value::array())), arrExisted_(std::make_unique<Value>(Value::array())) {}

std::shared_ptr<UIImage> VTContactManager::getHeaderImage(const std::string& name, const CGSize& size) {
  static const char* const kColours[] = {"67cac9", "5ec9f6", "ff953f", "e9c068", "f65e5e",
                                         "e085e3", "6b77e7", "947df4", "a8ca6c"};
  // For "AB" the units are 65 + 66 = 131, and 131 % 9 = 5 picks "e085e3". An empty name sums to 0
  // and gets the first colour. The modulus must stay equal to the number of colours.
  std::uint64_t sum = 0;
  for (const char16_t unit : NSStringUtf16::toUtf16(name)) sum += unit;
  // Not opaque, so the corners outside the circle stay transparent. The image has to be taken
  // before the matching UIGraphicsEndImageContext, which discards the context.
  UIGraphicsBeginImageContextWithOptions(size, false, UIScreen::mainScreen().scale());
  CGContextRef context = UIGraphicsGetCurrentContext();
  CGContextSetFillColorWithColor(context, UIColor_HexRGB::colorFromHexRGB(Value(kColours[sum % 9])));
  CGContextAddArc(context, size.width / 2, size.height / 2, size.width / 2, 0, 6.2831852, 0);
  CGContextFillPath(context);
  if (auto figure = UIImage::imageNamed("default_avatar")) figure->drawInRect(CGRectMake(0, 0, size.width, size.height));
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

// A small answer is applied before this returns, on the caller's thread; one of 65536 bytes or
// more is applied after it has returned. Callers must work with both orders, and `read` must not
// touch main-thread state, since it may run on a global queue.
void VTContactManager::readAnswer(std::size_t answerBytes, std::function<Value()> read,
                                  std::function<void(Value&)> apply) {
  if (answerBytes < kLargeAnswerBytes) {
    Value result = read();
    apply(result);
    return;
  }
  DispatchQueue::global().async([read = std::move(read), apply = std::move(apply)] {
    // The shared pointer carries the result to the main queue without copying a large value, and
    // lets `apply` change it although the lambda's captures are const.
    auto result = std::make_shared<Value>(read());
    DispatchQueue::main().async([apply, result] { apply(*result); });
  });
}

// --- The picking session ---------------------------------------------------------------------------

std::string VTContactManager::imIdentity(const Value& record) {
  // Once "im" is an object its im_user_id is the final answer, even when empty; the flat spellings
  // are tried only for records without that object.
  const Value im = member(record, "im");
  if (im.is_object()) return text(im, "im_user_id");
  std::string id = text(record, "imUserId");
  return id.empty() ? text(record, "im_user_id") : id;
}

CGFloat VTContactManager::chosenBarClearance() { return kBarHeight + SafeArea::homeBand(); }

// Anything but a list becomes an empty list, so arrContacts_ stays an array, which the size, index
// and erase calls below rely on.
void VTContactManager::setArrContacts(const Value& contacts) {
  *arrContacts_ = contacts.is_array() ? contacts : Value::array();
}

void VTContactManager::addContactsObserver(const void* observer, ContactsObserver callback) {
  // Dropping the old entry first keeps one callback per key; registering again moves the observer
  // to the end, and an empty callback merely unregisters it.
  removeContactsObserver(observer);
  if (observer && callback) observers_.emplace_back(observer, std::move(callback));
}

void VTContactManager::removeContactsObserver(const void* observer) {
  std::erase_if(observers_, [observer](const auto& entry) { return entry.first == observer; });
}

void VTContactManager::tellObservers() {
  // A copy: an observer may remove itself while it is told.
  const auto observers = observers_;
  for (const auto& [key, callback] : observers) {
    // Looks in the live list, not the copy: a callback told earlier in this round may have removed
    // this observer, whose captured objects may be gone by now. An observer added during the round
    // is first told at the next change.
    const bool stillThere = std::any_of(observers_.begin(), observers_.end(),
                                        [key = key](const auto& entry) { return entry.first == key; });
    if (stillThere) callback();
  }
}

// Checks neither duplicates nor the limit; the callers do so first. The list is changed before the
// observers are told, so they read the new state.
void VTContactManager::insertContact(const Value& person) {
  arrContacts_->push_back(person);
  tellObservers();
}

// The index must lie inside the list; both callers make sure of it.
void VTContactManager::eraseContact(std::size_t index) {
  arrContacts_->erase(arrContacts_->begin() + static_cast<std::ptrdiff_t>(index));
  tellObservers();
}

// Entries that are not records are dropped, and a cached user record replaces the given entry when
// there is one, so arrExisted_ can mix records from both sources.
void VTContactManager::initExistedContact(const Value& existed) {
  if (!existed.is_array()) return;
  Value members = Value::array();
  for (const Value& entry : existed) {
    if (!entry.is_object()) continue;
    const std::optional<Value> cached = Utility::getImUserInfoById(text(entry, "imUserId"));
    members.push_back(cached ? *cached : entry);
  }
  *arrExisted_ = std::move(members);
}

void VTContactManager::initChooseContactStatusView(const void* observer, ContactsObserver callback, long type,
                                                   const Value& existed) {
  if (existed.is_null()) {
    *arrExisted_ = Value::array();
  } else {
    initExistedContact(existed);
  }
  // The list is emptied by assignment, not through eraseContact, so no observer is told of the
  // reset.
  chooseContactType_ = type;
  *arrContacts_ = Value::array();
  addContactsObserver(observer, std::move(callback));

  const CGRect screen = UIScreen::mainScreen().bounds();
  const CGFloat width = screen.size.width;
  // The home indicator's band stays free below the bar: with a screen height of 800 and a band of
  // 34, the top is 800 - 83 = 717 and the bar ends at 766.
  auto bar = UIView::create(CGRectMake(0, screen.size.height - chosenBarClearance(), width, kBarHeight));
  bar->setBackgroundColor(UIColor::whiteColor());
  auto line = UIView::create(CGRectMake(0, 0, width, 1));
  line->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value("cccccc")));
  bar->addSubview(line);
  auto label = UILabel::create(CGRectMake(15, 0, 150, kBarHeight));
  label->setBackgroundColor(UIColor::clearColor());
  label->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("249bFF")));
  label->setFont(UIFont::systemFontOfSize(15));
  label->setText(kChosenPrefix);
  bar->addSubview(label);
  auto confirm = UIButton::buttonWithType(UIButtonTypeCustom);
  confirm->setFrame(CGRectMake(width - 120, 6, 100, kBarHeight - 12));
  confirm->setTitle("确定", UIControlStateNormal);
  confirm->layer().setCornerRadius(5);
  // Without clipping, the background images would cover the rounded corners.
  confirm->setClipsToBounds(true);
  confirm->setBackgroundColor(UIColor::blueColor());
  confirm->setBackgroundImage(UIImage::imageWithColor(UIColor_HexRGB::colorFromHexRGB(Value("229aff"))),
                              UIControlStateNormal);
  const auto light = UIImage::imageWithColor(UIColor_HexRGB::colorFromHexRGB(Value("69bafe")));
  confirm->setBackgroundImage(light, UIControlStateHighlighted);
  confirm->setBackgroundImage(light, UIControlStateDisabled);
  // The session starts with nobody chosen; configChoosedContactControlValue enables the button
  // once the list has someone.
  confirm->setEnabled(false);
  // Both handlers reach the manager through sharedInstance and capture nothing, so the views hold
  // no reference back to their owner.
  confirm->addAction([](UIControl&) { VTContactManager::sharedInstance().chooseContactConfirm(); },
                     UIControlEventTouchUpInside);
  bar->addSubview(confirm);
  bar->addGestureRecognizer(UITapGestureRecognizer::create(
      [](UIGestureRecognizer&) { VTContactManager::sharedInstance().choosedContactViewClick(); }));

  viewChoosedContact_ = bar;
  lblContact_ = label;
  btnConfirm_ = confirm;
  // Without a key window the views are still created and kept, but not shown.
  if (auto window = UIApplication::sharedApplication().keyWindow()) {
    window->addSubview(bar);
    bar->layer().setZPosition(1000);  // above every screen of the window
  }
}

// The chosen are looked up before the limit is tested, so a full list can still shrink: with a
// limit of 3 and 3 chosen, tapping one of them leaves 2, while tapping a fourth person only shows
// the tip.
void VTContactManager::actionSelectContact(const Value& person) {
  if (listHolds(*arrContacts_, person)) {
    removeSelectContactByObj(person);
    return;
  }
  if (maxLimit_ >= 1 && static_cast<long>(arrContacts_->size()) >= maxLimit_) {
    // The tip needs a screen to appear on; without one the pick is refused silently.
    if (auto current = Utility::getCurrentVC()) {
      ToastView::makeToast(current->view(), limitTips_, 2.0, ToastPositionCenter);
    }
    return;
  }
  insertContact(person);
}

void VTContactManager::addSelectContact(const Value& people) {
  if (!people.is_array()) return;
  for (const Value& person : people) {
    // Tested against the growing list, so a person repeated within `people` is added once.
    // Observers are told per insertion: five people with two already held make three rounds.
    if (listHolds(*arrContacts_, person) || listHolds(*arrExisted_, person)) continue;
    insertContact(person);
  }
}

void VTContactManager::removeSelectContactByObj(const Value& person) {
  // Members of the edited discussion are refused here, before the chosen list is searched.
  if (!person.is_object() || listHolds(*arrExisted_, person)) return;
  for (std::size_t i = 0; i < arrContacts_->size(); ++i) {
    if (managerSamePerson((*arrContacts_)[i], person)) {
      // Leaves the loop at once: the erase shifts the later entries, and the observers it tells
      // may have changed the list further, so `i` no longer means anything.
      eraseContact(i);
      return;
    }
  }
}

void VTContactManager::removeSelectContact(long index) {
  // A row of a list that has changed since it was drawn removes nothing.
  if (index < 0 || static_cast<std::size_t>(index) >= arrContacts_->size()) return;
  eraseContact(static_cast<std::size_t>(index));
}

void VTContactManager::configChoosedContactControlValue() {
  const std::size_t count = arrContacts_->size();
  // Three chosen people give "已选择:3人"; an empty list gives the bare prefix. Label and button may
  // be absent, as after removeSelectedView, and the notification is posted all the same.
  if (lblContact_) lblContact_->setText(count > 0 ? kChosenPrefix + std::to_string(count) + "人" : kChosenPrefix);
  if (btnConfirm_) btnConfirm_->setEnabled(count > 0);
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyChooseContactChanged);
}

// Members are matched by IM identity, unlike the chosen list, which goes by account id. Each
// member's imUserId is tried first, then im_user_id.
bool VTContactManager::existedInGroup(const Value& person) const {
  const std::string id = imIdentity(person);
  // A person without an IM identity is nobody's member.
  if (id.empty()) return false;
  for (const Value& memberRecord : *arrExisted_) {
    std::string memberId = text(memberRecord, "imUserId");
    if (memberId.empty()) memberId = text(memberRecord, "im_user_id");
    if (memberId == id) return true;
  }
  return false;
}

bool VTContactManager::isChosen(const Value& person) const { return listHolds(*arrContacts_, person); }

// The superview holds the bar too, so it is detached as well as released. The chosen list is left
// alone, and calling this again does nothing.
void VTContactManager::removeSelectedView() {
  if (viewChoosedContact_) viewChoosedContact_->removeFromSuperview();
  viewChoosedContact_.reset();
  lblContact_.reset();
  btnConfirm_.reset();
}

void VTContactManager::choosedContactViewClick() {
  // An empty choice has no list to show, so the tap is ignored.
  if (arrContacts_->empty()) return;
  auto current = Utility::getCurrentVC();
  if (!current) return;
  auto storyboard = UIStoryboard::storyboardWithName(ChoosedContactController::kStoryboard);
  if (auto list = storyboard ? storyboard->instantiateInitialViewController() : nullptr) {
    current->presentViewController(list, true);
  }
}

void VTContactManager::chooseContactConfirm() {
  auto current = Utility::getCurrentVC();
  // Only the first child is looked at. An open search there is closed before the notification goes
  // out, whatever the kind of the pick.
  if (current && !current->childViewControllers().empty()) {
    auto search = std::dynamic_pointer_cast<VTContactSearchViewController>(current->childViewControllers().front());
    if (search) search->cancelSearch();
  }
  const char* notification = nullptr;
  switch (chooseContactType_) {
    case 1:
      // Only this kind takes the bar down here, before its notification is posted; for kinds 2 and
      // 3 the bar stays up when this returns.
      removeSelectedView();
      notification = kNotifyChooseContactConfirm;
      break;
    case 2:
      notification = kNotifyCreateGroupConfirm;
      break;
    case 3:
      notification = kNotifyImAddMemberConfirm;
      break;
    default:
      return;
  }
  // Posted only while there is a current screen; for kind 1 the bar is gone by now either way.
  if (current) NSNotificationCenter::defaultCenter().postNotificationName(notification);
}

