#include "app/contacts/VTContactManager.h"

#include <nlohmann/json.hpp>

#include "app/core/UIColor_HexRGB.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"

VTContactManager& VTContactManager::sharedInstance() {
  static VTContactManager* instance = new VTContactManager();  // lives for the process
  return *instance;
}

VTContactManager::VTContactManager() : arrContacts_(std::make_unique<Value>(Value::array())) {}

void VTContactManager::setArrContacts(const Value& contacts) {
  *arrContacts_ = contacts.is_array() ? contacts : Value::array();
}

std::shared_ptr<UIImage> VTContactManager::getHeaderImage(const std::string& name, const CGSize& size) {
  static const char* const kColours[] = {"67cac9", "5ec9f6", "ff953f", "e9c068", "f65e5e",
                                         "e085e3", "6b77e7", "947df4", "a8ca6c"};
  std::uint64_t sum = 0;
  for (const char16_t unit : NSStringUtf16::toUtf16(name)) sum += unit;
  UIGraphicsBeginImageContextWithOptions(size, false, UIScreen::mainScreen().scale());
  CGContextRef context = UIGraphicsGetCurrentContext();
  CGContextSetFillColorWithColor(context, UIColor_HexRGB::colorFromHexRGB(Value(kColours[sum % 9])));
  CGContextAddArc(context, size.width / 2, size.height / 2, size.width / 2, 0, 6.2831852, 0);
  CGContextFillPath(context);
  if (auto figure = UIImage::imageNamed("default_avatar")) figure->drawInRect(CGRectMake(0, 0, size.width, size.height));
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}
