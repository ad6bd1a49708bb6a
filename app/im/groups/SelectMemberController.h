/*
 * Declares a people picker and its two kinds of table row. The opener passes in the mode, the
 * business data and the people already present through plain setters, then the screen acts as data
 * source and delegate of its own table and as delegate of its search bar. Confirming goes through
 * handlers that take a notification, and the requests take no arguments, so what they send must
 * already be in the screen's fields or in the shared picking session.
 */
#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UISearchBarDelegate.h"
#include "platform/uikit/UITableViewDelegate.h"

// Forward declarations are enough here because a shared_ptr member may point to an incomplete
// type. Code that calls into one of these classes must include its own header.
class MemDetailController;
class UIButton;
class UIImageView;
class UILabel;
class UITableView;
class VantrelSearchBar;

// A person row of the picker: tick box, picture and name.
class SelectMemberCell final : public UITableViewCell {
 public:
  static constexpr const char* kIdentifier = "SelectMemberCell";
  static std::shared_ptr<SelectMemberCell> create() {
    // The row starts at 320 by 50 whatever the real table width is. The identifier must be the one
    // the table is asked for, since reusable cells are matched by that string.
    return construct<SelectMemberCell>(CGRectMake(0, 0, 320, 50), UITableViewCellStyleDefault, kIdentifier);
  }
  using UITableViewCell::UITableViewCell;
  // These accessors return a reference to the cell's own pointer, valid only while the cell lives,
  // so copy it to keep the view longer. The const covers the pointer, not the view, which callers
  // can still change.
  const std::shared_ptr<UIButton>& btn_check() const { return btn_check_; }
  const std::shared_ptr<UIImageView>& imgView_avatar() const { return imgView_avatar_; }
  const std::shared_ptr<UILabel>& lbl_name() const { return lbl_name_; }
  // Table cells are reused, so a part left untouched for one person would still show what the
  // previous row put there.
  void setData(const Value& person);
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  // The inherited constructors leave these three null; they hold nothing until a later step of
  // construction assigns them.
  std::shared_ptr<UIButton> btn_check_;
  std::shared_ptr<UIImageView> imgView_avatar_;
  std::shared_ptr<UILabel> lbl_name_;
};

// An existing discussion of the business object: its name and member count.
class DiscussionCell final : public UITableViewCell {
 public:
  static constexpr const char* kIdentifier = "DiscussionCell";
  static std::shared_ptr<DiscussionCell> create() {
    return construct<DiscussionCell>(CGRectMake(0, 0, 320, 50), UITableViewCellStyleDefault, kIdentifier);
  }
  using UITableViewCell::UITableViewCell;
  const std::shared_ptr<UILabel>& lblDiscussionName() const { return lblDiscussionName_; }
  const std::shared_ptr<UILabel>& lblMemberCount() const { return lblMemberCount_; }
  void setData(const Value& record);

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UILabel> lblDiscussionName_;
  std::shared_ptr<UILabel> lblMemberCount_;
};

// The people of a discussion group are chosen here through the contacts manager's picking session:
// mode 2 makes a new group for a web page's business object (or enters one of its discussions),
// mode 3 adds people to a group from its information screen.
class SelectMemberController final : public VTViewController,
                                     public UITableViewDataSource,
                                     public UITableViewDelegate,
                                     public UISearchBarDelegate {
 public:
  static constexpr const char* kStoryboard = "SelectMemberVC";
  // Reads "organisational structure".
  static constexpr const char* kOrganisationRow = "组织架构";
  // An accepted creation whose answer names no group.
  static constexpr const char* kGroupNotOpenedText = "讨论组创建结果未知，请稍后在讨论组列表中查看";
  static std::shared_ptr<SelectMemberController> create() { return std::make_shared<SelectMemberController>(); }
  ~SelectMemberController() override;

  // The setters on this screen only store their argument. None reloads the table or starts a
  // request, so a call made after the rows are drawn changes nothing visible by itself.
  void setDicData(const Value& params) { dicData_ = params; }
  const Value& dicData() const { return dicData_; }
  void setMainVC(std::shared_ptr<UIViewController> container) { mainVC_ = std::move(container); }
  void setChooseContactType(long type) { chooseContactType_ = type; }
  long chooseContactType() const { return chooseContactType_; }
  void setDiscussionId(const std::string& id) { discussionId_ = id; }
  void setMemDetailVC(std::shared_ptr<MemDetailController> screen) { memDetailVC_ = std::move(screen); }
  void setArrExisted(const Value& members) { arrExisted_ = members; }

  const Value& arrDiscussion() const { return arrDiscussion_; }
  const Value& groupList() const { return groupList_; }
  bool isSupportSelectOrgMember() const { return isSupportSelectOrgMember_; }
  const std::shared_ptr<UITableView>& tbl_select_member() const { return tbl_select_member_; }
  const std::shared_ptr<VantrelSearchBar>& searchBar() const { return searchBar_; }
  // The IM ids a confirm sends, from the chosen list of the session.
  static std::vector<std::string> createMembers(const Value& chosen);
  // Being static, this and createMembers cannot look at a screen's mode or existing members; the
  // caller supplies the chosen list.
  static std::vector<std::string> addMembers(const Value& chosen);

  void backVC() override;
  void requestGetAllDiscussions();
  void requestCreateDiscussionGroup();
  void requestAddMembersToGroup();
  void openGroupChat(const std::string& groupId);
  void allSelect_click(UIButton& button);
  bool isAllSelectStatus(const Value& members) const;
  bool isAllExistedStatus(const Value& members) const;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // A table asks for the sections, then the rows of each, then cells and heights. These methods
  // must agree on what each section holds, so a new kind of section has to be handled in all of
  // them.
  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForFooterInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView& tableView, NSInteger section) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  // The unified search opens over the picker, its choices joining the picker's session; the bar never edits.
  bool searchBarShouldBeginEditing(UISearchBar& searchBar) override;

 private:
  std::shared_ptr<SelectMemberController> self();
  void initList();
  void configSearchBar();
  void createMemberGroupInfo(const Value& person);
  void updateTable(const NSNotification&);
  void confirm_click(const NSNotification&);
  void actionImAddMemberconfirm(const NSNotification&);
  // The follow-up is handed over as a function rather than written after the call, so whatever it
  // captures must stay valid until it has run.
  void closeThen(bool animated, std::function<void()> then);

  Value dicData_;
  // A strong reference: the container stays alive at least as long as this screen holds it.
  std::shared_ptr<UIViewController> mainVC_;
  // Starts at 0, which is neither mode 2 nor mode 3, so the opener has to set the mode.
  long chooseContactType_ = 0;
  std::string discussionId_;
  std::shared_ptr<MemDetailController> memDetailVC_;
  Value arrExisted_;
  Value arrDiscussion_;
  // Starts as an empty array, unlike the other Value fields, so it can be counted or walked before
  // anything has filled it.
  Value groupList_ = Value::array();
  bool isSupportSelectOrgMember_ = false;
  bool sending_ = false;
  std::shared_ptr<UITableView> tbl_select_member_;
  std::shared_ptr<VantrelSearchBar> searchBar_;
};
