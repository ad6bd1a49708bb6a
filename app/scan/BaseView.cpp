/*
 * Loads a nib by name, or derives that name from a C++ type, and hands out its first top-level
 * view.
 */
#include "app/scan/BaseView.h"

#include <vector>

#include "app/core/VTViewController.h"
#include "platform/uikit/UINib.h"

std::shared_ptr<UIView> BaseView::initFromNibNamed(const std::string& name) {
  const std::vector<std::shared_ptr<UIView>> views = UINib::loadNibNamed(name);
  return views.empty() ? nullptr : views.front();
}

std::string BaseView::nibNameOf(const std::type_info& type) { return VTViewController::className(type); }
