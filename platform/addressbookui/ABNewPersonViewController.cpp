/*
 * Builds a form from a person record, lets the user change it and hands the result to the address
 * book. The view's loading creates one row per value of the record, and the order of those rows is
 * the link between the two directions: edited() reads the texts back by position, not by label.
 * Done stores and then reports, cancel reports null, and both end in finish(), which marks the
 * controller as finished. The person has to be set before the view loads, since the rows are made
 * once from it.
 */
#include "platform/addressbookui/ABNewPersonViewController.h"

#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextField.h"

namespace {

constexpr const char* kFamilyName = "姓";
constexpr const char* kGivenName = "名";
constexpr const char* kOrganization = "公司";
constexpr const char* kEmailLabel = "邮箱";
// Sizes are in points, and viewWillLayoutSubviews() derives each frame from them.
constexpr CGFloat kPicture = 60;
constexpr CGFloat kRow = 44;
constexpr CGFloat kLabelWidth = 80;
constexpr CGFloat kMargin = 15;

}  // namespace

std::shared_ptr<ABNewPersonViewController> ABNewPersonViewController::create() {
  return std::make_shared<ABNewPersonViewController>();
}

// Compares the whole label text. With two e-mail rows, both labelled kEmailLabel, this gives the
// first; the second can be reached through fields().
std::shared_ptr<UITextField> ABNewPersonViewController::fieldLabelled(const std::string& label) const {
  for (const Field& field : fields_) {
    if (field.label->text() == label) return field.text;
  }
  return nullptr;
}

// Appends to the end of fields_, so the order of calls fixes both the place on screen and the
// index that edited() reads.
void ABNewPersonViewController::addField(const std::string& label, const std::string& value) {
  Field field{UILabel::create(), UITextField::create()};
  field.label->setText(label);
  field.label->setFont(UIFont::systemFontOfSize(15));
  field.label->setTextColor(UIColor(0x88 / 255.0, 0x88 / 255.0, 0x88 / 255.0, 1));
  field.text->setText(value);
  field.text->setFont(UIFont::systemFontOfSize(16));
  field.text->setBorderStyle(UITextBorderStyleNone);
  view()->addSubview(field.label);
  view()->addSubview(field.text);
  fields_.push_back(std::move(field));
}

void ABNewPersonViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  view()->setBackgroundColor(UIColor::whiteColor());
  auto weak = std::static_pointer_cast<ABNewPersonViewController>(shared_from_this());
  auto cancelItem = UIBarButtonItem::createWithTitle("取消", UIBarButtonItemStylePlain);
  cancelItem->setTarget(weak, &ABNewPersonViewController::cancel);
  auto doneItem = UIBarButtonItem::createWithTitle("完成", UIBarButtonItemStyleDone);
  doneItem->setTarget(weak, &ABNewPersonViewController::done);
  navigationItem().setLeftBarButtonItem(cancelItem);
  navigationItem().setRightBarButtonItem(doneItem);

  picture_ = UIImageView::create();
  picture_->setContentMode(UIViewContentModeScaleAspectFill);
  picture_->setClipsToBounds(true);
  picture_->setBackgroundColor(UIColor(0.92, 0.92, 0.92, 1));
  // A person without picture data keeps the plain grey background set above.
  if (!person_.imageData.empty()) {
    // Whatever size the book holds, it is drawn in the round view of kPicture points.
    picture_->setImage(UIImage::imageWithData(Data(person_.imageData.begin(), person_.imageData.end()), 1,
                                              UIScreen::mainScreen().pixelsOfPoints({kPicture, kPicture})));
  }
  view()->addSubview(picture_);

  // These three rows are made even when their values are empty, so edited() can count on indexes 0
  // to 2. Phones start at index 3 and e-mails follow them; a new row put between them needs the
  // same step in edited().
  addField(kFamilyName, person_.lastName);
  addField(kGivenName, person_.firstName);
  addField(kOrganization, person_.organization);
  for (const auto& [label, number] : person_.phones) {
    addField(label, number);
    fields_.back().text->setKeyboardType(UIKeyboardTypePhonePad);
  }
  for (const std::string& email : person_.emails) {
    addField(kEmailLabel, email);
    fields_.back().text->setKeyboardType(UIKeyboardTypeEmailAddress);
  }
}

// Rows start below the picture, at 2 * 15 + 60 = 90, and each takes 44 more: 90, 134, 178. In a
// view 320 wide a text field starts at x = 95 and is 320 - 80 - 30 = 210 wide, which leaves the
// margin of 15 on the right.
void ABNewPersonViewController::viewWillLayoutSubviews() {
  UIViewController::viewWillLayoutSubviews();
  const CGFloat width = view()->bounds().size.width;
  picture_->setFrame(CGRectMake(kMargin, kMargin, kPicture, kPicture));
  // Half the side as radius makes the square a circle; the clipping set in viewDidLoad() cuts the
  // image to it.
  picture_->layer().setCornerRadius(kPicture / 2);
  CGFloat y = kMargin * 2 + kPicture;
  for (const Field& field : fields_) {
    field.label->setFrame(CGRectMake(kMargin, y, kLabelWidth, kRow));
    field.text->setFrame(CGRectMake(kMargin + kLabelWidth, y, width - kLabelWidth - 2 * kMargin, kRow));
    y += kRow;
  }
}

// Starts from a copy of person_, so what has no row, such as the record id, the picture and the
// phone labels, survives the edit. With two phones and one e-mail the indexes run 0 to 2, 3 to 4
// and 5. A person with more values than there are rows makes at() throw.
ABPerson ABNewPersonViewController::edited() const {
  ABPerson person = person_;
  std::size_t index = 0;
  person.lastName = fields_.at(index++).text->text();
  person.firstName = fields_.at(index++).text->text();
  person.organization = fields_.at(index++).text->text();
  for (auto& phone : person.phones) phone.second = fields_.at(index++).text->text();
  for (auto& email : person.emails) email = fields_.at(index++).text->text();
  return person;
}

void ABNewPersonViewController::done() {
  // Without rows the view has not loaded and there is nothing to read back. After a finish, a
  // second tap must not store the person twice.
  if (finished_ || fields_.empty()) return;
  ABPerson person = edited();
  // No address book set counts as a failed save and leads to the same alert.
  const bool saved = addressBook_ && (person.recordId == 0 ? addressBook_->addPerson(person)
                                                           : addressBook_->savePerson(person));
  if (!saved) {
    // The edits stay on screen: the user may try again or cancel.
    UIAlertView::create("无法保存联系人", "", {}, "好的")->show();
    return;
  }
  // The delegate gets a pointer into this controller, so it is valid no longer than the controller
  // and person_ stay as they are.
  person_ = person;
  finish(&person_);
}

void ABNewPersonViewController::cancel() {
  if (finished_) return;
  finish(nullptr);
}

void ABNewPersonViewController::finish(const ABPerson* person) {
  // Set before the delegate is called, so a done() or cancel() made from inside the callback
  // returns at once and the delegate hears one result.
  finished_ = true;
  if (auto delegate = delegate_.lock()) delegate->newPersonViewControllerDidCompleteWithNewPerson(*this, person);
}
