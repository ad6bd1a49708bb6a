/*
 * Loads a bundled property list into one array value and serves it to a table as both data source
 * and delegate. The table callbacks use the section number as an index into that array, and the
 * row count, the cells and the taps find their rows through the same helper, so a malformed
 * section counts as empty in each of them. A tap passes the row's code to the opener, which has to
 * be set beforehand, and then pops the screen.
 */
#include "app/signin/SelectCountryController.h"

#include <nlohmann/json.hpp>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/signin/CountryCell.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"

namespace {

// The section's rows, or null when the section is not a dictionary holding a "list" array.
const Value* rowsOf(const Value& section) {
  // The result points into arrData_, so it holds only until initData replaces that value; callers
  // use it within one call and do not store it.
  if (!section.is_object()) return nullptr;
  const auto list = section.find("list");
  return list != section.end() && list->is_array() ? &*list : nullptr;
}

}  // namespace

void SelectCountryController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return SelectCountryController::create(); });
}

void SelectCountryController::viewDidLoad() {
  VTViewController::viewDidLoad();
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
  setTitle(kTitle);
  auto self = std::static_pointer_cast<SelectCountryController>(sharedController());
  tblCountry_ = UITableView::create(view()->bounds());
  tblCountry_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  // The controller owns the table, so a strong reference back would keep both alive for good.
  tblCountry_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
  tblCountry_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
  tblCountry_->registerCell(CountryCell::kIdentifier, [](const std::string&) -> std::shared_ptr<UITableViewCell> { return CountryCell::create(); });
  // No separator lines under the last row.
  tblCountry_->setTableFooterView(UIView::create());
  view()->addSubview(tblCountry_);
  // The table is wired up before the data is there. A query before this point finds the initial
  // empty array, and the reload below brings in the real sections.
  initData();
  tblCountry_->reloadData();
}

void SelectCountryController::initData() {
  const std::string path = NSBundle::mainBundle().pathForResource(kListFile, "plist");
  const auto list = path.empty() ? std::nullopt : NSPropertyListSerialization::propertyListWithContentsOfFile(path);
  // Whatever goes wrong with the file, arrData_ stays an array, which the indexing in the table
  // callbacks relies on.
  arrData_ = list && list->is_array() ? *list : Value::array();
}

NSInteger SelectCountryController::numberOfSectionsInTableView(UITableView&) {
  // A malformed entry still takes up a section, so section numbers and array indexes stay equal.
  return static_cast<NSInteger>(arrData_.size());
}

NSInteger SelectCountryController::numberOfRowsInSection(UITableView&, NSInteger section) {
  // A section whose list has three entries gives 3; an entry that is a plain string gives 0.
  const Value* rows = rowsOf(arrData_[static_cast<std::size_t>(section)]);
  return rows ? static_cast<NSInteger>(rows->size()) : 0;
}

std::shared_ptr<UITableViewCell> SelectCountryController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                const NSIndexPath& indexPath) {
  // The unchecked cast relies on viewDidLoad having registered this identifier with a CountryCell
  // factory.
  auto cell = std::static_pointer_cast<CountryCell>(tableView.dequeueReusableCellWithIdentifier(CountryCell::kIdentifier));
  // Not null here: the table asks for cells only in sections with a row count above 0, and
  // numberOfRowsInSection reports 0 when there is no list.
  const Value* rows = rowsOf(arrData_[static_cast<std::size_t>(indexPath.section())]);
  const Value& row = (*rows)[static_cast<std::size_t>(indexPath.row())];
  // A row that is no dictionary leaves the reused cell as it was.
  if (row.is_object()) {
    cell->lblName()->setText(Utility::noneNullString(row.value("name", Value())));
    cell->lblCode()->setText(Utility::noneNullString(row.value("code", Value())));
  }
  return cell;
}

CGFloat SelectCountryController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kRowHeight; }

CGFloat SelectCountryController::heightForHeaderInSection(UITableView&, NSInteger) { return kHeaderHeight; }

std::shared_ptr<UIView> SelectCountryController::viewForHeaderInSection(UITableView&, NSInteger section) {
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  auto header = UIView::create({{0, 0}, {width, kHeaderHeight}});
  header->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value("f0eff5")));
  // The label is narrowed by its own offset: on a width of 375 it runs from 16 for 359 and ends at
  // the screen's edge.
  auto label = UILabel::create({{16, 0}, {width - 16, kHeaderHeight}});
  label->setBackgroundColor(UIColor::clearColor());
  label->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("929292")));
  label->setFont(UIFont::systemFontOfSize(16));
  const Value& entry = arrData_[static_cast<std::size_t>(section)];
  label->setText(entry.is_object() ? Utility::noneNullString(entry.value("title", Value())) : "");
  header->addSubview(label);
  return header;
}

void SelectCountryController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  const Value* rows = rowsOf(arrData_[static_cast<std::size_t>(indexPath.section())]);
  if (!rows) return;
  const Value& row = (*rows)[static_cast<std::size_t>(indexPath.row())];
  // A row that is no dictionary, or a missing opener, passes nothing on, yet the list still closes
  // below.
  if (row.is_object() && baseVC_) baseVC_->setViewCountryCode(Utility::noneNullString(row.value("code", Value())));
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
