#include "app/messages/MessageViewController.h"

#include <string>

#include "app/core/VTNetworkManager.h"
#include "app/core/VTSessionManager.h"
#include "app/shell/AppDelegate.h"
#include "app/workbench/UsualViewController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITabBarItem.h"

void MessageViewController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return MessageViewController::create(); });
}

void MessageViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitle("消息");
  // A tab\'s first screen has nowhere to go back to.
  navigationItem().setLeftBarButtonItem(nullptr);
  navigationItem().setHidesBackButton(true);
}

bool MessageViewController::requestGetMsgList(double stamp) {
  auto app = AppDelegate::shared();
  if (!app || app->appStatus() != AppDelegate::kAppStatusActive) return false;
  if (!VTSessionManager::sharedInstance().isLogined() || !VTNetworkManager::sharedInstance().isReachable()) return false;
  // A request older than the latest stamp would only bring an older list.
  if (stamp < timestamp_msg_vantrel_) return false;
  return true;
}

void MessageViewController::showLike() {
  auto stack = navigationController();
  if (!stack) return;
  auto usual = UsualViewController::create();
  usual->setHidesBottomBarWhenPushed(true);
  stack->pushViewController(usual, true);
}

void MessageViewController::set_msg_count_tabbar() {
  const long count = unreadCount();
  std::optional<std::string> badge;
  if (count >= 100) {
    badge = "99+";
  } else if (count > 0) {
    badge = std::to_string(count);
  }
  tabBarItem().setBadgeValue(badge);
  if (auto app = AppDelegate::shared()) app->changeApplicationBadge(static_cast<unsigned long>(count));
}
