/*
 * Opens the customer-service page from a native screen and colours a navigation bar from hex
 * values.
 */
#include "app/core/CommonHelper.h"

#include <nlohmann/json.hpp>

#include "app/core/NSString_VTCategory.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/web/MainViewController.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIViewController.h"

void CommonHelper::actionOpenOnLineService(const std::shared_ptr<UIViewController>& screen) {
  Utility::saveEvens("20000_02_04", Value(), 0, 0, 0);
  auto page = MainViewController::create();
  page->setStartPage(Utility::makeUrl(NSString_VTCategory::getCustomerServiceURL()));
  // Set before the push, because UIKit reads this flag when the page goes onto the stack.
  page->setHidesBottomBarWhenPushed(true);
  // Checked only here, so the event is recorded even when there is no screen; the page is then not
  // shown.
  if (!screen) return;
  if (auto navigation = screen->navigationController()) navigation->pushViewController(page, true);
}

void CommonHelper::setNavBarStyle(UINavigationBar& bar, const Value& bgColor, const Value& titleColor) {
  bar.setBarTintColor(UIColor_HexRGB::colorFromHexRGB(bgColor));
  NSAttributeDictionary attributes;
  attributes.font = UIFont::boldSystemFontOfSize(17);
  attributes.foregroundColor = UIColor_HexRGB::colorFromHexRGB(titleColor);
  bar.setTitleTextAttributes(attributes);
}
