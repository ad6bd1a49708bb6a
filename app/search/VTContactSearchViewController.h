/*
 * Declares a search screen that acts as its own table data source, table delegate, search bar
 * delegate and touch delegate, so typing, scrolling and row taps arrive at one object and work on
 * one set of members. An opener configures it first; voice search, for example, sets the action
 * and the keyword before it pushes the screen. A query takes a stamp along, and passes() compares
 * that stamp with currentQueryTimestamp_ to tell an outdated answer from a current one. Results
 * are kept as loosely typed Values, and searchAction_ decides through recordsKey() which key they
 * are read by.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/core/VTViewController.h"
#include "app/search/TouchTableView.h"
#include "platform/uikit/UISearchBarDelegate.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class ContactObject;
class MessageSearchPage;
class NSNotification;
class UIButton;
class UIPanGestureRecognizer;
class UISearchBar;
class UITableView;
class UIView;

// The one search screen: a text search shown as a child over its opener (history and category
// panels before typing, grouped results of the phone book, the server directory and the message
// caches after), or the results of a spoken sentence pushed on the opener's stack. One instance
// serves one search. Main thread.
class VTContactSearchViewController final : public VTViewController,
                                            public UITableViewDataSource,
                                            public UITableViewDelegate,
                                            public UISearchBarDelegate,
                                            public TouchTableViewDelegate {
 public:
  // Hands out shared ownership from the start. VoiceController::onResults() makes its instance
  // here, fills in the action and the keyword, and leaves the navigation stack as the owner.
  static std::shared_ptr<VTContactSearchViewController> create();
  // The messages tab's search and the voice search screen ("VoiceVC").
  static void registerScreens();
  // Constructor and destructor are not defaulted in the header: the unique_ptr<Value> members need
  // the complete Value type wherever they may be destroyed, and a forward declaration is not
  // enough for that.
  VTContactSearchViewController();
  ~VTContactSearchViewController() override;

  // --- Configuration, set by the opener before the view loads.
  bool showCategory() const { return showCategory_; }
  // Stores the flag and does nothing else, like the setters below it, so a call made after the
  // views are built redraws nothing by itself.
  void setShowCategory(bool show) { showCategory_ = show; }
  bool isShowVoiceButton() const { return isShowVoiceButton_; }
  void setIsShowVoiceButton(bool show) { isShowVoiceButton_ = show; }
  bool isActionSearchChooseContact() const { return isActionSearchChooseContact_; }
  void setIsActionSearchChooseContact(bool choose) { isActionSearchChooseContact_ = choose; }
  bool isToolBar() const { return isToolBar_; }
  // The one configuration flag that starts true: an opener that wants no tool bar has to pass
  // false.
  void setIsToolBar(bool toolBar) { isToolBar_ = toolBar; }
  long searchAction() const { return searchAction_; }
  // Voice search sets 1; the default is 0. The value also fixes the key that recordsKey() returns,
  // so it has to be settled before results are read.
  void setSearchAction(long action) { searchAction_ = action; }
  const std::string& currentSearchKeyword() const { return currentSearchKeyword_; }
  void setCurrentSearchKeyword(const std::string& keyword) { currentSearchKeyword_ = keyword; }

  // Opens a fresh search as a child of `opener` (its view covered), configured by the opener.
  static std::shared_ptr<VTContactSearchViewController> openAsChild(
      const std::shared_ptr<UIViewController>& opener, bool showCategory, bool showVoice, bool chooseContact,
      bool toolBar);

  // The contacts root's search: browsing, adding friends, a contact pick or an IM partner pick.
  static std::shared_ptr<VTContactSearchViewController> openFromContactsRoot(
      const std::shared_ptr<UIViewController>& root, bool addingFriends, bool picking);

  // --- State
  long searchType() const { return searchType_; }
  // The threshold that passes() measures a query's stamp against.
  std::uint64_t currentQueryTimestamp() const { return currentQueryTimestamp_; }
  // Dereferences the pointer without a check, as the next three getters do, so the member must own
  // a Value at the time of the call. The reference is good only while that same Value lives; copy
  // it to keep the data across another query.
  const Value& searchResult() const { return *searchResult_; }
  const Value& searchAllResult() const { return *searchAllResult_; }
  const Value& parseFenci() const { return *parseFenci_; }
  const Value& historyArray() const { return *historyArray_; }
  bool isHistory() const { return isHistory_; }
  bool canPopup() const { return canPopup_; }

  // --- Views
  const std::shared_ptr<UIView>& viewStatusBar() const { return viewStatusBar_; }
  // The view getters return the member itself by reference. It is an empty pointer until the view
  // has been assigned, and a caller that needs the view for longer than the screen lives must copy
  // the shared_ptr.
  const std::shared_ptr<UISearchBar>& searchBar() const { return searchBar_; }
  const std::shared_ptr<TouchTableView>& tableView() const { return tableView_; }
  const std::shared_ptr<UITableView>& tableViewAllData() const { return tableViewAllData_; }
  const std::shared_ptr<UIView>& rightView() const { return rightView_; }
  const std::shared_ptr<UIButton>& backButton() const { return backButton_; }
  const std::shared_ptr<UIButton>& btnVoice() const { return btnVoice_; }
  const std::shared_ptr<UIView>& categoryView() const { return categoryView_; }
  const std::shared_ptr<UIView>& historyView() const { return historyView_; }
  const std::shared_ptr<UIView>& noResultView() const { return noResultView_; }
  const std::shared_ptr<UIPanGestureRecognizer>& popGesture() const { return popGesture_; }

  // --- Screen
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void backVC() override;
  void cancelSearch();
  void showHistoryView(bool show);
  void showNoneResultAlertLabel(bool show);
  void createCategoryView();
  void createHistoryView();
  void selectSearchType(UIButton& button);
  void selectSearchHistory(UIButton& button);
  void clearhistoryArray(UIButton& button);
  void setupVoiceButton();
  void voiceClick();
  void updateTable();
  void hide_keyboard();

  // --- Queries
  void requestSearchContact(const std::string& keyword, const std::optional<std::string>& groupId);
  // A missing groupId travels as nullopt, which is a different argument from an empty string.
  void requestVoiceSearch(const std::string& sentence, const std::optional<std::string>& groupId);
  void searchContact(const std::string& keyword, const std::optional<std::string>& groupId, std::uint64_t stamp);
  void searchMsg(const std::string& keyword, const std::optional<std::string>& groupId, std::uint64_t stamp);
  void searchMessage(const std::string& keyword, const std::optional<std::string>& groupId, std::uint64_t stamp);
  void voiceSearchLocalContact(const std::optional<std::string>& groupId, std::uint64_t stamp);
  std::string getSearchMode() const;
  // Static, like the next one: it works on its argument alone, cannot touch the screen's members,
  // and hands back a Value of its own while the groups passed in stay unchanged.
  static Value filterNullRecords(const Value& groups);
  static Value doServerMsgData(const Value& groups);
  void whetherCallPhone();
  void autoCallPhone(const Value& record);

  // --- Results
  void contactClick(const Value& group, const Value& record);
  // The table comes in as an argument and the screen holds two of them, tableView_ and
  // tableViewAllData_, so the table callbacks must go by the argument and not assume the main
  // table.
  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForFooterInSection(UITableView& tableView, NSInteger section) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;
  bool searchBarShouldBeginEditing(UISearchBar& searchBar) override;
  void textDidChange(UISearchBar& searchBar, const std::string& searchText) override;
  bool shouldChangeTextInRange(UISearchBar& searchBar, NSRange range, const std::string& text) override;
  void searchBarSearchButtonClicked(UISearchBar& searchBar) override;
  void searchBarCancelButtonClicked(UISearchBar& searchBar) override;
  void setCancelBtnEnable();
  void changeContentViewPoint(const NSNotification& notification);
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void tableTouchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void alertViewDidClickBtn(long tag, SRAlertView& view) override;

  // --- Group page
  void showAllDataView();
  void closeAllDataView(bool animated);
  void commonInit();
  void panGesture(UIPanGestureRecognizer& recognizer);

 private:
  std::shared_ptr<VTContactSearchViewController> self();
  std::uint64_t newStamp();
  // A stamp passes while no later one has become current. With currentQueryTimestamp_ at 200, an
  // answer stamped 200 passes and one stamped 150 does not; equality has to pass, or the current
  // query would reject its own answer.
  bool passes(std::uint64_t stamp) const { return stamp >= currentQueryTimestamp_; }
  void closingStep(std::uint64_t stamp, bool checkHistory);
  void searchOffline(const std::string& key, const std::optional<std::string>& groupId, std::uint64_t stamp);
  void setSeparators(UITableView& table, bool lines);
  void buildViews();
  void layoutForMode();
  // Returns a reference, so the list must be something that outlives the call, such as a member,
  // and not a temporary.
  const Value& listOf(UITableView& table) const;
  // Gives "records" for action 1, the value voice search sets, and "contacts" for every other
  // value, the default 0 included. It is worked out anew at each call, so changing searchAction_
  // while results are loaded changes the key of the next lookup.
  std::string recordsKey() const { return searchAction_ == 1 ? "records" : "contacts"; }
  bool isMoreRow(UITableView& table, const Value& group, NSInteger row) const;
  void setVoiceHidden(bool hidden);
  void removeNow();
  // The phone-book person of a phone-book row, the one the phone book shares; nothing for others.
  static std::shared_ptr<ContactObject> phoneBookPersonOf(const Value& record);

  bool showCategory_ = false;
  bool isShowVoiceButton_ = false;
  bool isActionSearchChooseContact_ = false;
  bool isToolBar_ = true;
  long searchAction_ = 0;
  std::string currentSearchKeyword_;

  long searchType_ = 1;
  // Stamps are unsigned and this starts at 0, so every stamp passes until a first query raises it.
  std::uint64_t currentQueryTimestamp_ = 0;
  // Held by pointer so that this header can do without the definition of Value. The getter
  // dereferences it unchecked, so replace the Value and never leave the pointer empty.
  std::unique_ptr<Value> searchResult_;
  std::unique_ptr<Value> searchAllResult_;
  // While the full list is the messages' page: its rows show, the page makes the record a tap opens.
  std::shared_ptr<const MessageSearchPage> messagePage_;
  std::unique_ptr<Value> parseFenci_;
  std::unique_ptr<Value> historyArray_;
  bool isHistory_ = false;
  std::string defaultPlaceholder_;
  bool canPopup_ = false;
  bool appeared_ = false;
  double panStartX_ = 0;

  std::shared_ptr<UIView> viewStatusBar_;
  std::shared_ptr<UISearchBar> searchBar_;
  std::shared_ptr<TouchTableView> tableView_;
  std::shared_ptr<UITableView> tableViewAllData_;
  std::shared_ptr<UIView> rightView_;
  std::shared_ptr<UIButton> backButton_;
  std::shared_ptr<UIButton> btnVoice_;
  std::shared_ptr<UIView> categoryView_;
  std::shared_ptr<UIView> historyView_;
  std::shared_ptr<UIView> noResultView_;
  std::shared_ptr<UIPanGestureRecognizer> popGesture_;
};
