#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"

class UIButton;
class UIImageView;
class UILabel;

// Confirms a scanned computer log-in. It shows only what the code may claim: the host it names and,
// when that host is the signed-in tenant's own, the tenant's name; the code's own words (its "title")
// are never shown. A code of another host cannot be confirmed. The confirm sends nothing anywhere —
// there is no log-in service behind it — and tells the user so. Main thread.
class ScanLoginViewController final : public VTViewController {
 public:
  static constexpr const char* kTitle = "扫描结果";
  static constexpr const char* kDescriptionFormat = "您的电脑即将在电脑上登录%@，";
  static constexpr const char* kConfirmFormat = "允许登录到%@";
  static constexpr const char* kCancel = "取消登录";
  static constexpr const char* kForeignFormat = "该二维码来自%@，不是您所在企业的登录码，请勿登录";
  static constexpr const char* kUnreadable = "无法识别的登录二维码";
  static constexpr const char* kNotSent = "电脑登录暂不可用，未发送任何登录请求";
  static constexpr long kOkTag = 100;
  static constexpr long kCancelTag = 200;

  static std::shared_ptr<ScanLoginViewController> initWithScanResult(const std::string& text);

  const std::string& strQR() const { return strQR_; }
  // The host the code names when it is the tenant's own; "" otherwise.
  const std::string& verifiedHost() const { return verifiedHost_; }

  void viewDidLoad() override;
  void setUrlInfo();
  void btnClick(UIButton& sender);
  void requestLogin();
  void back();
  void popView();

  const std::shared_ptr<UIImageView>& imgvHeader() const { return imgvHeader_; }
  const std::shared_ptr<UILabel>& lblName() const { return lblName_; }
  const std::shared_ptr<UILabel>& lblDescription() const { return lblDescription_; }
  const std::shared_ptr<UIButton>& btnOk() const { return btnOk_; }
  const std::shared_ptr<UIButton>& btnCancel() const { return btnCancel_; }

 private:
  std::string strQR_;
  std::string verifiedHost_;
  std::shared_ptr<UIImageView> imgvHeader_;
  std::shared_ptr<UILabel> lblName_;
  std::shared_ptr<UILabel> lblDescription_;
  std::shared_ptr<UIButton> btnOk_;
  std::shared_ptr<UIButton> btnCancel_;
};
