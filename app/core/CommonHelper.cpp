#include "app/core/CommonHelper.h"

#include <nlohmann/json.hpp>

#include <mutex>

#include "app/core/NSString_VTCategory.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIViewController.h"

namespace {
struct Seams {
  std::mutex mutex;
  std::function<std::shared_ptr<UIViewController>(const std::string&)> screenMaker;
};
Seams& seams() {
  static Seams instance;
  return instance;
}
}  // namespace

void CommonHelper::setLightAppScreenMaker(
    std::function<std::shared_ptr<UIViewController>(const std::string& startPage)> maker) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().screenMaker = std::move(maker);
}

void CommonHelper::actionOpenOnLineService(const std::shared_ptr<UIViewController>& screen) {
  std::function<std::shared_ptr<UIViewController>(const std::string&)> maker;
  {
    std::lock_guard<std::mutex> lock(seams().mutex);
    maker = seams().screenMaker;
  }
  Utility::saveEvens("20000_02_04", Value(), 0, 0, 0);
  if (!maker) return;
  auto page = maker(Utility::makeUrl(NSString_VTCategory::getCustomerServiceURL()));
  if (!page || !screen) return;
  page->setHidesBottomBarWhenPushed(true);
  if (auto navigation = screen->navigationController()) navigation->pushViewController(page, true);
}

void CommonHelper::setNavBarStyle(UINavigationBar& bar, const Value& bgColor, const Value& titleColor) {
  bar.setBarTintColor(UIColor_HexRGB::colorFromHexRGB(bgColor));
  NSAttributeDictionary attributes;
  attributes.font = UIFont::boldSystemFontOfSize(17);
  attributes.foregroundColor = UIColor_HexRGB::colorFromHexRGB(titleColor);
  bar.setTitleTextAttributes(attributes);
}
