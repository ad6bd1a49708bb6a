#include "app/scan/SubLBXScanViewController.h"

std::shared_ptr<SubLBXScanViewController> SubLBXScanViewController::create() {
  return std::make_shared<SubLBXScanViewController>();
}
