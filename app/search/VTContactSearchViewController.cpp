// The search screen as a whole: configuration, set-up and geometry, the history and category
// panels, the no-result view, the microphone and closing.
#include "app/search/VTContactSearchViewController.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/contacts/VTContactManager.h"
#include "app/core/SafeArea.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/messages/MessageViewController.h"
#include "app/search/LocalMessageSearch.h"
#include "app/search/VTContactUtility.h"
#include "app/search/VoiceController.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITextField.h"

namespace {

using UIColor_HexRGB::hex;
double screenW() { return UIScreen::mainScreen().bounds().size.width; }
double screenH() { return UIScreen::mainScreen().bounds().size.height; }

// Read from the defaults at each call and not cached, so a changed setting counts at the next tap
// on a category.
bool addressEnabled() {
  const Value stored = NSUserDefaults::standardUserDefaults().objectForKey("ud_address_enable");
  return Utility::boolWithObject(stored, true);
}

// The pill look of the panels' buttons.
std::shared_ptr<UIButton> createCategoryButton() {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setClipsToBounds(true);
  button->layer().setCornerRadius(15);
  button->layer().setBorderColor(hex("b93f1a"));
  button->layer().setBorderWidth(0);
  button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  button->titleLabel()->setFont(UIFont::systemFontOfSize(14));
  button->setBackgroundImage(UIImage::imageWithColor(hex("ff8e6b")), UIControlStateNormal);
  button->setBackgroundImage(UIImage::imageWithColor(hex("de5d35")), UIControlStateSelected);
  return button;
}

// The title is 30 points high, which leaves a 5-point gap above the first button row at y 35 in
// both panels.
std::shared_ptr<UILabel> panelTitle(const std::string& text) {
  auto label = UILabel::create(CGRectMake(0, 0, screenW() / 2, 30));
  label->setText(text);
  label->setTextColor(hex("929292"));
  label->setBackgroundColor(UIColor::clearColor());
  label->setFont(UIFont::systemFontOfSize(14));
  return label;
}

}  // namespace

void VTContactSearchViewController::registerScreens() {
  // The messages tab opens this search over its list: categories and the microphone, over the tab bar.
  MessageViewController::setSearchScreenFactory([] {
    auto search = VTContactSearchViewController::create();
    search->setShowCategory(true);
    search->setIsShowVoiceButton(true);
    return std::static_pointer_cast<UIViewController>(search);
  });
  VoiceController::registerStoryboard();
}

// The screen must be owned by a shared_ptr: self() relies on shared_from_this, which throws for an
// object without such an owner.
std::shared_ptr<VTContactSearchViewController> VTContactSearchViewController::create() {
  return std::make_shared<VTContactSearchViewController>();
}

// The JSON members start as an empty array or object, so the empty() checks work before the first
// search. Work that needs self() waits for viewDidLoad, since shared_from_this is not usable in a
// constructor.
VTContactSearchViewController::VTContactSearchViewController()
    : searchResult_(std::make_unique<Value>(Value::array())),
      searchAllResult_(std::make_unique<Value>(Value::array())),
      parseFenci_(std::make_unique<Value>(Value::object())),
      historyArray_(std::make_unique<Value>(Value::array())) {
  setEdgesForExtendedLayout(UIRectEdgeNone);
}

// viewDidLoad registers its observers under this pointer, and they must go before the address
// becomes invalid.
VTContactSearchViewController::~VTContactSearchViewController() {
  NSNotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<VTContactSearchViewController> VTContactSearchViewController::self() {
  return std::static_pointer_cast<VTContactSearchViewController>(shared_from_this());
}

// The options are set before view() is first touched, because that call loads the view and
// viewDidLoad reads them. Setting them afterwards would miss the choice of panels, microphone and
// layout.
std::shared_ptr<VTContactSearchViewController> VTContactSearchViewController::openAsChild(
    const std::shared_ptr<UIViewController>& opener, bool showCategory, bool showVoice, bool chooseContact,
    bool toolBar) {
  auto search = create();
  search->setShowCategory(showCategory);
  search->setIsShowVoiceButton(showVoice);
  search->setIsActionSearchChooseContact(chooseContact);
  search->setIsToolBar(toolBar);
  // Without an opener the caller still gets a configured screen, but one that is attached to
  // nothing.
  if (!opener) return search;
  opener->addChildViewController(search);
  opener->view()->addSubview(search->view());
  search->didMoveToParentViewController(opener.get());
  return search;
}

// Picks the set-up in a fixed order: the selectIm state first, then adding friends, then picking,
// then the ordinary search. cancelSearch clears the flag set here.
std::shared_ptr<VTContactSearchViewController> VTContactSearchViewController::openFromContactsRoot(
    const std::shared_ptr<UIViewController>& root, bool addingFriends, bool picking) {
  VTContactManager::sharedInstance().setIsSearchPeopleByContact(true);
  if (VTContactManager::sharedInstance().selectIm()) {
    auto search = create();
    // Asking for the view loads it and runs layoutForMode, so this full-screen frame comes
    // afterwards and replaces the one set there.
    search->view()->setFrame(CGRectMake(0, 0, screenW(), screenH()));
    if (root) {
      root->addChildViewController(search);
      root->view()->addSubview(search->view());
      search->didMoveToParentViewController(root.get());
    }
    return search;
  }
  // Adding friends is tested before picking, so if both are true the screen opens without the
  // choosing mode.
  if (addingFriends) return openAsChild(root, false, false, false, true);
  if (picking) return openAsChild(root, false, false, true, true);
  return openAsChild(root, true, true, false, true);
}

// --- Set-up -------------------------------------------------------------------------------------------

void VTContactSearchViewController::buildViews() {
  const double w = screenW();
  const double statusStrip = SafeArea::statusStrip();
  viewStatusBar_ = UIView::create(CGRectMake(0, 0, w, statusStrip));
  viewStatusBar_->setBackgroundColor(hex("f6f6f6"));
  searchBar_ = UISearchBar::create(CGRectMake(0, statusStrip, w, 44));
  searchBar_->setPlaceholder("搜索");
  searchBar_->setBarTintColor(hex("f6f6f6"));
  // The height of 100 is provisional, here and for the page below; layoutForMode sets the real
  // frames once the mode is known.
  tableView_ = TouchTableView::create(CGRectMake(0, statusStrip + 44, w, 100));
  tableView_->setBackgroundColor(hex("f6f6f6"));
  // An empty footer keeps the table from drawing separator lines for empty rows below the last
  // one.
  tableView_->setTableFooterView(UIView::create(CGRectZero));
  // The page waits one screen width to the right and hidden, until showAllDataView slides it in.
  rightView_ = UIView::create(CGRectMake(w, statusStrip + 44, w, 100));
  rightView_->setBackgroundColor(hex("f6f6f6"));
  rightView_->setHidden(true);
  tableViewAllData_ = UITableView::create(CGRectMake(0, 0, w, 100));
  // The inner table stretches with the page, so code that resizes rightView_ need not touch it.
  tableViewAllData_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tableViewAllData_->setTableFooterView(UIView::create(CGRectZero));
  rightView_->addSubview(tableViewAllData_);
  backButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  // Parked just outside the left edge; showAllDataView moves it to 0 and settleClosed back to -40.
  backButton_->setFrame(CGRectMake(-40, statusStrip, 40, 44));
  backButton_->setImage(UIImage::imageNamed("search_back"), UIControlStateNormal);
  // Beside the search bar it hides the open page's shadow, as the bar does.
  backButton_->setBackgroundColor(hex("f6f6f6"));
  // The screen owns the button, so a strong pointer in its action could keep both alive in a
  // cycle.
  const std::weak_ptr<VTContactSearchViewController> weak = self();
  backButton_->addAction(
      [weak](UIControl&) {
        if (auto screen = weak.lock()) screen->closeAllDataView(true);
      },
      UIControlEventTouchUpInside);

  // Later subviews draw on top, so the order matters: the page slides over the table, while the
  // status strip, the search bar and the back button stay above both.
  view()->addSubview(tableView_);
  view()->addSubview(rightView_);
  view()->addSubview(viewStatusBar_);
  view()->addSubview(searchBar_);
  view()->addSubview(backButton_);

  auto me = self();
  searchBar_->setDelegate(std::weak_ptr<UISearchBarDelegate>(me));
  // One object serves both tables, so a change to the table callbacks concerns the main list and
  // the group page alike.
  for (UITableView* table : {static_cast<UITableView*>(tableView_.get()), tableViewAllData_.get()}) {
    table->setDataSource(std::weak_ptr<UITableViewDataSource>(me));
    table->setDelegate(std::weak_ptr<UITableViewDelegate>(me));
  }
}

// Places the views for one of two modes. With height 800, a status strip of 20, no home band and a
// tool bar, the list starts at 64 and is 800 - 20 - 44 - 49 = 687 high.
void VTContactSearchViewController::layoutForMode() {
  const double w = screenW(), h = screenH(), s = SafeArea::statusStrip(), b = SafeArea::homeBand();
  const double t = isToolBar_ ? 49 : 0;
  // In this mode the search bar and the status strip are hidden by viewDidLoad, so the table
  // starts at 0 and takes the whole view.
  if (searchAction_ == 1) {
    view()->setFrame(CGRectMake(0, 0, w, h - b));
    tableView_->setFrame(CGRectMake(0, 0, w, h - b));
    rightView_->setFrame(CGRectMake(0, 0, w, h - s - 44 - b));
    return;
  }
  view()->setFrame(CGRectMake(0, 0, w, showCategory_ ? h - 48 : h));
  viewStatusBar_->setFrame(CGRectMake(0, 0, w, s));
  searchBar_->setFrame(CGRectMake(0, s, w, 44));
  backButton_->setFrame(CGRectMake(-40, s, 40, 44));
  tableView_->setFrame(CGRectMake(0, s + 44, w, h - s - 44 - t - b));
  // Same size and y as the table, one width further right, so opening the page changes its x
  // alone.
  rightView_->setFrame(CGRectMake(w, s + 44, w, h - s - 44 - t - b));
}

// The options must be set before this runs. The views are built first because the microphone, the
// layout and the panels all work on them; then the screen either shows the results for a given
// keyword or opens for typing.
void VTContactSearchViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  buildViews();
  if (isShowVoiceButton_) setupVoiceButton();
  NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
  const std::weak_ptr<VTContactSearchViewController> weak = self();
  if (searchAction_ == 1) {
    view()->setAlpha(1);
    navigationItem().setTitle("搜索结果");
    viewStatusBar_->setHidden(true);
    searchBar_->setHidden(true);
    backButton_->setHidden(true);
    showHistoryView(false);
    // This mode hides the search bar, so the keyword has to be in currentSearchKeyword_ before the
    // view loads.
    requestVoiceSearch(currentSearchKeyword_, std::nullopt);
    layoutForMode();
  } else {
    view()->setAlpha(0);
    UIView::animateWithDuration(0.3, [weak] {
      if (auto screen = weak.lock()) screen->view()->setAlpha(1);
    });
    layoutForMode();
    // This fills historyArray_ before createCategoryView runs further down, which reads it to
    // choose its column.
    showHistoryView(true);
    searchBar_->becomeFirstResponder();
    setCancelBtnEnable();
    // Kept so that selectSearchType can restore it when a category is switched off.
    defaultPlaceholder_ = searchBar_->placeholder();
    // A UISearchBar disables its cancel button when it loses focus, so setCancelBtnEnable runs
    // again once the keyboard is gone.
    center.addObserver(this, "UIKeyboardDidHideNotification", [weak](const NSNotification&) {
      if (auto screen = weak.lock()) screen->setCancelBtnEnable();
    });
    center.addObserver(this, "notify_new_version", [weak](const NSNotification&) {
      if (auto screen = weak.lock()) screen->hide_keyboard();
    });
  }
  if (isActionSearchChooseContact_) {
    // Replaces the frame from layoutForMode, so the view ends above the tab bar while contacts are
    // being chosen.
    view()->setFrame(CGRectMake(0, 0, screenW(), screenH() - SafeArea::tabBar()));
    for (const char* name : {"UIKeyboardWillShowNotification", "UIKeyboardWillHideNotification"}) {
      // Showing and hiding share one handler, which gets the notification itself to tell the two
      // apart.
      center.addObserver(this, name, [weak](const NSNotification& notification) {
        if (auto screen = weak.lock()) screen->changeContentViewPoint(notification);
      });
    }
    center.addObserver(this, kNotifyChooseContactChanged, [weak](const NSNotification&) {
      if (auto screen = weak.lock()) screen->updateTable();
    });
  }
  tableView_->setTouchDelgate(std::weak_ptr<TouchTableViewDelegate>(self()));
  tableViewAllData_->setBackgroundColor(hex("f6f6f6"));
  // The values match the button tags: 1 is contacts, 2 is messages, and 0 means no category is
  // chosen. createCategoryView may still change the 0 when one category is unavailable.
  if (showCategory_) {
    searchType_ = 0;
    createCategoryView();
  } else {
    searchType_ = 1;
  }
  // The caches of the message streams are read once before the first keystroke.
  if (searchType_ != 1 || searchAction_ == 1) LocalMessageSearch::prepare();
}

void VTContactSearchViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  auto navigation = navigationController();
  // The screen brings its own search bar, so the navigation bar goes. The result mode keeps it,
  // because its title is shown there.
  if (searchAction_ != 1 && navigation && !navigation->isNavigationBarHidden()) {
    navigation->setNavigationBarHidden(true, true);
  }
}

void VTContactSearchViewController::viewDidAppear(bool animated) {
  VTViewController::viewDidAppear(animated);
  // The keyboard opens as the search shows; the view joins a window only after it loaded.
  if (appeared_ || searchAction_ == 1) return;
  // Set at the first appearance, so coming back from another screen does not open the keyboard
  // again.
  appeared_ = true;
  searchBar_->becomeFirstResponder();
  setCancelBtnEnable();
}

void VTContactSearchViewController::viewWillDisappear(bool animated) {
  VTViewController::viewWillDisappear(animated);
  if (searchBar_) searchBar_->resignFirstResponder();
}

// --- Panels -------------------------------------------------------------------------------------------

void VTContactSearchViewController::createCategoryView() {
  if (categoryView_) return;
  const double w = screenW();
  // Without history the panel stands at the left margin; with history it takes the right half, x
  // 160 on a 320-point screen, beside the history panel.
  categoryView_ = UIView::create(CGRectMake(historyArray_->empty() ? 16 : w / 2, 0, w / 2, 120));
  categoryView_->addSubview(panelTitle("在分类下搜索"));
  const bool selectIm = VTContactManager::sharedInstance().selectIm();
  auto messages = createCategoryButton();
  // selectSearchType copies the tag into searchType_, so it must keep its meaning there.
  messages->setTag(2);
  messages->setFrame(CGRectMake(0, 35, 70, 30));
  messages->setTitle("消息", UIControlStateNormal);
  messages->setImage(UIImage::imageNamed("search_type_msg"), UIControlStateNormal);
  auto contacts = createCategoryButton();
  contacts->setTag(1);
  // When selectIm is on, the messages button is hidden below, so contacts moves up from y 75 into
  // the free row at 35.
  contacts->setFrame(selectIm ? CGRectMake(0, 35, 90, 30) : CGRectMake(0, 75, 90, 30));
  contacts->setTitle("联系人", UIControlStateNormal);
  contacts->setImage(UIImage::imageNamed("search_type_contact"), UIControlStateNormal);
  for (const auto& button : {messages, contacts}) {
    button->setImageEdgeInsets(UIEdgeInsetsMake(0, -5, 0, 0));
    button->setTitleEdgeInsets(UIEdgeInsetsMake(0, 5, 0, 0));
    button->addTarget(self(), &VTContactSearchViewController::selectSearchType, UIControlEventTouchUpInside);
    categoryView_->addSubview(button);
  }
  // With one category left, its type is fixed from the start. selectSearchType applies the same
  // rule after a tap, so the two must stay in step.
  if (selectIm) {
    messages->setHidden(true);
    searchType_ = 1;
  } else if (!addressEnabled()) {
    contacts->setHidden(true);
    searchType_ = 2;
  }
  // As a subview of the table the panel scrolls with it and lies where the rows would be.
  tableView_->addSubview(categoryView_);
}

// Makes the buttons act as a group with at most one selected, where a second tap switches the
// choice off. Tapping contacts gives type 1 and a placeholder naming that category; tapping it
// again gives type 0 and the default placeholder.
void VTContactSearchViewController::selectSearchType(UIButton& button) {
  for (const auto& sub : categoryView_ ? categoryView_->subviews() : std::vector<std::shared_ptr<UIView>>{}) {
    // The panel also holds its title label, which the cast filters out.
    auto other = std::dynamic_pointer_cast<UIButton>(sub);
    if (!other || other.get() == &button) continue;
    other->setSelected(false);
    other->layer().setBorderWidth(0);
  }
  // The button still has its state from before the tap, so selected here means it is being
  // switched off.
  if (button.isSelected()) {
    button.layer().setBorderWidth(0);
    searchBar_->setPlaceholder(defaultPlaceholder_);
    searchType_ = 0;
  } else {
    button.layer().setBorderWidth(1);
    searchBar_->setPlaceholder("在" + button.titleForState(UIControlStateNormal) + "中搜索");
    searchType_ = button.tag();
  }
  // Overrides the choice just made when one category is available, so switching the button off
  // cannot bring back type 0.
  if (VTContactManager::sharedInstance().selectIm()) {
    searchType_ = 1;
  } else if (!addressEnabled()) {
    searchType_ = 2;
  }
  // While the keyword is empty, showNoneResultAlertLabel leaves its text unchanged.
  currentSearchKeyword_.clear();
  // Flipped last, because the branch above depends on the old state.
  button.setSelected(!button.isSelected());
}

// Switches the table area between the panels, when true, and the search results, when false.
void VTContactSearchViewController::showHistoryView(bool show) {
  if (show) {
    // Closed without animation, so an open group page does not cover the panels.
    closeAllDataView(false);
    const std::optional<Value> stored = VTContactUtility::getSearchHistoryStringList();
    *historyArray_ = Value::array();
    if (stored) {
      // Takes the first 8 entries at most. Eight rows end at 35 + 7 * 40 + 30 = 345 and the clear
      // link at 380, which still fits the panel's height of 400.
      for (std::size_t i = 0; i < stored->size() && i < 8; ++i) historyArray_->push_back((*stored)[i]);
    }
    if (!historyArray_->empty()) {
      createHistoryView();
      // The category panel may have been placed at the left margin while the history was empty, so
      // it moves over to free that column.
      if (categoryView_) {
        const std::weak_ptr<UIView> category = categoryView_;
        UIView::animateWithDuration(0.5, [category] {
          if (auto view = category.lock()) {
            CGRect frame = view->frame();
            frame.origin.x = screenW() / 2;
            view->setFrame(frame);
          }
        });
      }
    }
    if (showCategory_ && categoryView_) categoryView_->setHidden(false);
    setSeparators(*tableView_, false);
    showNoneResultAlertLabel(false);
  } else {
    // Without results the separators stay as they are, so no lines appear in an empty list.
    if (!searchResult_->empty()) {
      setSeparators(*tableView_, true);
      closeAllDataView(false);
    }
    // Hidden and not removed: cancelSearch reads this state to decide how to close.
    if (historyView_) historyView_->setHidden(true);
    if (categoryView_) categoryView_->setHidden(true);
  }
  // Set before the reload, so table callbacks that read it see the new mode.
  isHistory_ = show;
  tableView_->reloadData();
}

void VTContactSearchViewController::createHistoryView() {
  // The panel is rebuilt whole each time; without this the old buttons would stay underneath the
  // new ones.
  if (historyView_) historyView_->removeFromSuperview();
  const double w = screenW();
  historyView_ = UIView::create(CGRectMake(16, 0, w / 2, 400));
  historyView_->addSubview(panelTitle("搜索历史"));
  const std::size_t n = historyArray_->size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string keyword = Utility::noneNullString((*historyArray_)[i]);
    auto button = createCategoryButton();
    // The title holds the whole keyword even when it is drawn cut off, because selectSearchHistory
    // reads it back as the search text.
    button->setTitle(keyword, UIControlStateNormal);
    button->titleLabel()->setLineBreakMode(NSLineBreakByTruncatingTail);
    button->setTitleEdgeInsets(UIEdgeInsetsMake(0, 10, 0, 10));
    // Replaces the normal background from createCategoryButton, so history entries differ in
    // colour from categories.
    button->setBackgroundImage(UIImage::imageWithColor(hex("5e97f6")), UIControlStateNormal);
    NSAttributeDictionary font;
    font.font = button->titleLabel()->font();
    const double titleWidth = NSStringDrawing::sizeWithAttributes(keyword, font).width;
    // Keeps the width between 48 and half a screen less 20. On 320 points, a title 10 wide gives
    // 28 + 20 = 48, and one 200 wide is cut from 220 to 140.
    const double width = std::min(std::max(titleWidth, 28.0) + 20, w / 2 - 20);
    button->setFrame(CGRectMake(0, 35 + 40.0 * static_cast<double>(i), width, 30));
    button->addTarget(self(), &VTContactSearchViewController::selectSearchHistory, UIControlEventTouchUpInside);
    historyView_->addSubview(button);
  }
  auto clear = UIButton::buttonWithType(UIButtonTypeCustom);
  // Sits 5 points below the last button: with three entries that button ends at 145 and the link
  // starts at 150.
  clear->setFrame(CGRectMake(0, 30 + 40.0 * static_cast<double>(n), w / 2, 30));
  clear->setTitle("清除历史记录", UIControlStateNormal);
  clear->titleLabel()->setFont(UIFont::systemFontOfSize(11));
  clear->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
  clear->setTitleColor(hex("229aff"), UIControlStateNormal);
  clear->addTarget(self(), &VTContactSearchViewController::clearhistoryArray, UIControlEventTouchUpInside);
  historyView_->addSubview(clear);
  tableView_->addSubview(historyView_);
}

void VTContactSearchViewController::selectSearchHistory(UIButton& button) {
  const std::string keyword = button.titleForState(UIControlStateNormal);
  // Setting the text from code does not trigger the search bar's text-change callback, so the
  // search is requested explicitly below.
  searchBar_->setText(keyword);
  showHistoryView(false);
  requestSearchContact(keyword, std::nullopt);
  // The microphone sits inside the search bar, so it gives way as soon as there is text.
  setVoiceHidden(!searchBar_->text().empty());
}

void VTContactSearchViewController::clearhistoryArray(UIButton&) {
  // The copies in memory and the panel are dropped only if the stored history was cleared, so the
  // two stay in agreement.
  if (VTContactUtility::clearSearchHistory()) {
    *historyArray_ = Value::array();
    *searchResult_ = Value::array();
    searchBar_->setText("");
    if (historyView_) {
      historyView_->removeFromSuperview();
      // Released as well as removed, since showHistoryView and cancelSearch test this pointer.
      historyView_.reset();
    }
  }
  if (categoryView_) {
    const std::weak_ptr<UIView> category = categoryView_;
    UIView::animateWithDuration(0.5, [category] {
      if (auto view = category.lock()) {
        CGRect frame = view->frame();
        frame.origin.x = 16;
        view->setFrame(frame);
      }
    });
  }
}

// Builds the view at the first call, even when it is to be hidden, and reuses it afterwards.
void VTContactSearchViewController::showNoneResultAlertLabel(bool show) {
  const double w = screenW();
  if (!noResultView_) {
    noResultView_ = UIView::create(CGRectMake(0, 150, w, 500));
    auto picture = UIImageView::createWithImage(UIImage::imageNamed("search_no_result"));
    // A missing picture counts as size 0, which puts the label at y 16 instead of reading through
    // a null image.
    const CGSize size = picture->image() ? picture->image()->size() : CGSizeMake(0, 0);
    picture->setFrame(CGRectMake((w - size.width) / 2, 0, size.width, size.height));
    noResultView_->addSubview(picture);
    auto label = UILabel::create(CGRectMake(0, size.height + 16, w, 20));
    // The tag is how later calls find the label again, as no member holds it.
    label->setTag(123);
    label->setTextColor(UIColor::lightGrayColor());
    label->setFont(UIFont::systemFontOfSize(15));
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextAlignment(NSTextAlignmentCenter);
    noResultView_->addSubview(label);
    tableView_->addSubview(noResultView_);
  }
  if (show) setSeparators(*tableView_, false);
  noResultView_->setHidden(!show);
  if (!show || currentSearchKeyword_.empty()) return;
  auto label = std::dynamic_pointer_cast<UILabel>(noResultView_->viewWithTag(123));
  if (!label) return;
  std::string shown = currentSearchKeyword_;
  std::string dots;
  // Lengths count UTF-16 units, as NSString does. A keyword of 12 Latin letters is shown as its
  // first 8 followed by three dots.
  if (NSStringUtf16::length(shown) > 8) {
    shown = NSStringUtf16::substringToIndex(shown, 8);
    dots = "...";
  }
  const std::string before = "未搜到“";
  NSMutableAttributedString text(before + shown + dots + "”相关结果");
  NSAttributeDictionary blue;
  blue.foregroundColor = hex("5e97f6");
  // The range must be in UTF-16 units too: the text before the keyword is 4 units but 12 bytes, so
  // a full 8-unit keyword is coloured at 4 with length 8. The dots and the closing words keep the
  // label's grey.
  text.addAttributes(blue, NSMakeRange(NSStringUtf16::length(before), NSStringUtf16::length(shown)));
  label->setAttributedText(text);
}

void VTContactSearchViewController::setSeparators(UITableView& table, bool lines) {
  table.setSeparatorStyle(lines ? UITableViewCellSeparatorStyleSingleLine : UITableViewCellSeparatorStyleNone);
}

// --- Microphone ---------------------------------------------------------------------------------------

void VTContactSearchViewController::setupVoiceButton() {
  btnVoice_ = UIButton::buttonWithType(UIButtonTypeCustom);
  btnVoice_->setFrame(CGRectMake(screenW() - 120, 0, 60, 44));
  btnVoice_->setBackgroundColor(UIColor::clearColor());
  btnVoice_->setImage(UIImage::imageNamed("microphone_icon"), UIControlStateNormal);
  // The left inset leaves 23 of the 60 points for the icon at the right end, while the whole width
  // takes taps.
  btnVoice_->setImageEdgeInsets(UIEdgeInsetsMake(0, 37, 0, 0));
  const std::weak_ptr<VTContactSearchViewController> weak = self();
  btnVoice_->addAction(
      [weak](UIControl&) {
        if (auto screen = weak.lock()) screen->voiceClick();
      },
      UIControlEventTouchUpInside);
  // Inside the bar the button moves along with it: on 320 points it starts at 200, and at 240
  // while a group page is open.
  searchBar_->addSubview(btnVoice_);
}

void VTContactSearchViewController::setVoiceHidden(bool hidden) {
  // The button exists only if isShowVoiceButton_ was set when the view loaded, so the searches can
  // call this without checking.
  if (btnVoice_) btnVoice_->setHidden(hidden);
}

void VTContactSearchViewController::voiceClick() { VoiceController::presentFrom(self()); }

// --- Closing ------------------------------------------------------------------------------------------

void VTContactSearchViewController::updateTable() { tableView_->reloadData(); }

void VTContactSearchViewController::hide_keyboard() {
  if (searchBar_) searchBar_->resignFirstResponder();
}

void VTContactSearchViewController::backVC() {
  if (tableView_) tableView_->setHidden(true);
  VTViewController::backVC();
}

// Undoes the attaching in openAsChild. Leaving the parent may drop the last reference to this
// screen, so callers should touch no member afterwards unless they hold a shared pointer.
void VTContactSearchViewController::removeNow() {
  view()->removeFromSuperview();
  removeFromParentViewController();
}

// Leaves in the way the screen was opened: popped if its parent is a navigation controller,
// otherwise taken out of its parent, at once or after a fade.
void VTContactSearchViewController::cancelSearch() {
  VTContactManager& contacts = VTContactManager::sharedInstance();
  auto delegate = AppDelegate::shared();
  auto tabs = delegate ? delegate->tabbarController() : nullptr;
  // Tab 0 clears the messages flag. Any other tab, or no tab controller at all, clears the
  // contacts flag that openFromContactsRoot sets.
  if (tabs && tabs->selectedIndex() == 0) {
    contacts.setIsSearchPeopleByMsg(false);
  } else {
    contacts.setIsSearchPeopleByContact(false);
  }
  auto parent = parentViewController();
  if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(parent)) {
    navigation->popViewControllerAnimated(true);
    return;
  }
  if (!parent) return;
  // Brings back the bar that viewWillAppear hid, which the parent's own screen needs again.
  if (auto navigation = parent->navigationController()) navigation->setNavigationBarHidden(false, true);
  // A hidden history panel means results are showing, and the screen goes at once. With the panel
  // visible or not built, it fades out first.
  if (historyView_ && historyView_->isHidden()) {
    removeNow();
    return;
  }
  const std::weak_ptr<VTContactSearchViewController> weak = self();
  UIView::animateWithDuration(
      0.3,
      [weak] {
        if (auto screen = weak.lock()) screen->view()->setAlpha(0);
      },
      [weak](bool) {
        // The parent is checked again because the screen may have been removed during the 0.3
        // seconds, for example by a second cancel.
        if (auto screen = weak.lock(); screen && screen->parentViewController()) screen->removeNow();
      });
}
