// The photo and camera access alerts, and the "assets-library://" answers of the photo library.
#include <nlohmann/json.hpp>

#include <cstdio>

#include "app/web/MainViewController.h"
#include "app/web/BridgeRequestChannel.h"
#include "app/web/PickedPictures.h"
#include "platform/webkit/WebURLSchemeHandler.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"

namespace {

constexpr const char* kPhotoAccessMessage = "请在iPhone的“设置－隐私－照片”选项中，允许岚拓澄帆访问你的手机相册。";
constexpr const char* kCameraAccessMessage = "请在iPhone的“设置－隐私－相机”选项中，允许岚拓澄帆访问你的相机。";

// Any button but "好的" leads to the application's own settings page. The answer needs no screen, so
// one process-wide delegate serves every container's access alerts.
class AccessAlertAnswer final : public UIAlertViewDelegate {
 public:
  void alertViewClickedButtonAtIndex(UIAlertView& alert, long buttonIndex) override {
    if (buttonIndex == alert.cancelButtonIndex()) return;
    auto& application = UIApplication::sharedApplication();
    if (application.canOpenURL(UIApplicationOpenSettingsURLString)) application.openURL(UIApplicationOpenSettingsURLString);
  }
};

std::shared_ptr<UIAlertViewDelegate> accessAlertAnswer() {
  static auto answer = std::make_shared<AccessAlertAnswer>();
  return answer;
}

}  // namespace

void MainViewController::showPhotoAccessAlert() {
  UIAlertView::create("", kPhotoAccessMessage, accessAlertAnswer(), "好的", {"设置"})->show();
}

void MainViewController::showCameraAccessAlert() {
  UIAlertView::create("", kCameraAccessMessage, accessAlertAnswer(), "好的", {"设置"})->show();
}

void MainViewController::installPhotoAssetLoader() {
  BridgeRequestChannel::sharedInstance().setAssetLoader([](const std::string& url, std::optional<std::int64_t> container) {
    const auto asset = PHPhotoLibrary::assetForURL(url);
    const auto page = container ? std::dynamic_pointer_cast<MainViewController>(
                                      BridgeRequestChannel::sharedInstance().viewController(*container))
                                : nullptr;
    // An asset another light app picked is as missing as one that is not there.
    if (!asset || !page || !PickedPictures::sharedInstance().isGranted(page->pictureScope(), asset->localIdentifier)) {
      return WebSchemeResponse{404, "text/plain", {}, {}};
    }
    const auto data = PHPhotoLibrary::requestImageData(*asset);
    if (!data) return WebSchemeResponse{401, "text/plain", {}, {}};
    return WebSchemeResponse{200, PHPhotoLibrary::mimeType(*asset), {}, *data};
  });
}
