#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIViewController.h"

class UIButton;
class UIImageView;
class UILabel;
class UpdateVCDelegate;

// The new-version dialog: a dimmed full-window overlay with a card of the version, the release
// notes (at most nine lines) and cancel and update, or update alone when the update is forced.
// It only reports the button; its delegate takes it down. Main thread.
class UpdateViewController final : public UIViewController {
 public:
  static constexpr long kCancelIndex = 0;
  static constexpr long kUpdateIndex = 1;
  static constexpr long kMaxNoteLines = 9;

  static std::shared_ptr<UpdateViewController> initWithNotes(const std::string& notes, const std::string& version,
                                                             bool forced);
  UpdateViewController(std::string notes, std::string version, bool forced);

  void viewDidLoad() override;

  void btnCancel_TouchUpInside(UIButton& sender);
  void btnOk_TouchUpInside(UIButton& sender);

  const std::string& releaseNotes() const { return releaseNotes_; }
  const std::string& version() const { return version_; }
  bool forced() const { return forced_; }
  std::shared_ptr<UpdateVCDelegate> delegate_updatevc() const { return delegate_.lock(); }
  void setDelegate_updatevc(std::weak_ptr<UpdateVCDelegate> delegate) { delegate_ = std::move(delegate); }

  const std::shared_ptr<UIView>& vContent() const { return vContent_; }
  const std::shared_ptr<UIImageView>& imgvBg() const { return imgvBg_; }
  const std::shared_ptr<UILabel>& lblVersion() const { return lblVersion_; }
  const std::shared_ptr<UILabel>& lblTips() const { return lblTips_; }
  const std::shared_ptr<UIButton>& btnCancel() const { return btnCancel_; }
  const std::shared_ptr<UIButton>& btnOk() const { return btnOk_; }

 private:
  void makeSubviews();
  void layoutCard();
  void tell(long buttonIndex);

  std::string releaseNotes_;
  std::string version_;
  bool forced_ = false;
  std::weak_ptr<UpdateVCDelegate> delegate_;
  std::shared_ptr<UIView> vContent_;
  std::shared_ptr<UIImageView> imgvBg_;
  std::shared_ptr<UILabel> lblVersion_;
  std::shared_ptr<UILabel> lblTips_;
  std::shared_ptr<UIButton> btnCancel_;
  std::shared_ptr<UIButton> btnOk_;
};
