#include "app/core/Utility.h"
#include "app/im/ImManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIViewController.h"

std::optional<Value> ImManager::getGroupInfoById(const std::string&) const {
  // Groups become known with the IM service's sign-in, which is not here yet.
  return std::nullopt;
}

void ImManager::openChat(const std::shared_ptr<UIViewController>& screen, const std::string&, const std::string& targetId,
                         int, int, const Value&) {
  if (!screen) return;
  const std::string ownId = Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kImUserIdKey));
  if (targetId.empty() || ownId.empty()) {
    ToastView::makeToast(screen->view(), kOpenChatFailedText);
    return;
  }
  // The chat screen joins here with the chat views.
}
