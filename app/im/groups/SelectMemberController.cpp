#include "app/im/groups/SelectMemberController.h"
SelectMemberController::~SelectMemberController() = default;
void SelectMemberController::backVC() {}
void SelectMemberController::viewDidLoad() {}
void SelectMemberController::viewWillAppear(bool) {}
NSInteger SelectMemberController::numberOfSectionsInTableView(UITableView&) { return 0; }
NSInteger SelectMemberController::numberOfRowsInSection(UITableView&, NSInteger) { return 0; }
std::shared_ptr<UITableViewCell> SelectMemberController::cellForRowAtIndexPath(UITableView&, const NSIndexPath&) { return nullptr; }
CGFloat SelectMemberController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 0; }
CGFloat SelectMemberController::heightForHeaderInSection(UITableView&, NSInteger) { return 0; }
CGFloat SelectMemberController::heightForFooterInSection(UITableView&, NSInteger) { return 0; }
std::shared_ptr<UIView> SelectMemberController::viewForHeaderInSection(UITableView&, NSInteger) { return nullptr; }
std::shared_ptr<UIView> SelectMemberController::viewForFooterInSection(UITableView&, NSInteger) { return nullptr; }
void SelectMemberController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath&) {}
