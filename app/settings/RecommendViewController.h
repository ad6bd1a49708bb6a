#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "app/scan/ShareVCDelegate.h"

class ShareViewController;
class UIImageView;

// "推荐给好友": the download page as a QR code to scan face to face, and a button that sends its
// address through the share sheet. Every address is built on the tenant server of the moment; no
// request is sent. Main thread.
class RecommendViewController final : public VTViewController, public ShareVCDelegate {
 public:
  static constexpr const char* kTitle = "推荐给好友";
  static constexpr const char* kScanText = "面对面推荐，立即扫码下载";
  static constexpr const char* kShareText = "分享下载地址，推荐给好友";
  static constexpr const char* kShareTitle = "岚拓澄帆，工作尽在掌握";
  static constexpr const char* kShareDesc =
      "岚拓澄帆，专为地产用户打造的移动办公平台，包含业务审批、报表查看、计划执行、沟通等，更简单、更低成本  "
      "的实现企业移动化。让企业更活跃，让员工更高效！";
  static constexpr const char* kDialogTitle = "推荐「岚拓澄帆」给好友";
  static constexpr const char* kQRCodeAddress = "%@/bmrdownload/jump.html";
  static constexpr const char* kShareAddress = "%@/bmrdownload/index.html";
  static constexpr const char* kSharePicture = "%@/images/cfn_qq_share.png";
  static constexpr const char* kQRCodeLogo = "erweima_icon";

  static std::shared_ptr<RecommendViewController> create() { return std::make_shared<RecommendViewController>(); }

  // The three addresses on the current tenant server.
  static std::string qrCodeAddress();
  static std::string shareAddress();
  static std::string sharePicture();

  void viewDidLoad() override;
  void initView();
  void btnRecommend_TouchUpInside();

  bool respondsToShareOperation(Operation operation) const override;
  void cancel_share_click() override;
  void check_result(bool success, const std::string& tip) override;

  const std::shared_ptr<ShareViewController>& shareVC() const { return shareVC_; }
  std::shared_ptr<UIImageView> imgvQRCode() const { return imgvQRCode_.lock(); }
  std::shared_ptr<UIButton> btnRecommend() const { return btnRecommend_.lock(); }

 private:
  std::shared_ptr<ShareViewController> shareVC_;
  std::weak_ptr<UIImageView> imgvQRCode_;
  std::weak_ptr<UIButton> btnRecommend_;
};
