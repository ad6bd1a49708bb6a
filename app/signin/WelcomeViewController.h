#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIScrollViewDelegate.h"
#include "platform/uikit/UIViewController.h"

class UIButton;
class UIImageView;
class UIScrollView;

// The four first-launch guide pages with the enter button. At start-up (entrance 0) the enter
// button stores "V2" and lets the shell choose the first screen; opened from About (entrance 1)
// it slides and fades the guide away and removes its view. Only the first page's picture is decoded
// as the view loads; the others follow off the main thread, and a page scrolled into view before its
// picture came gets it at once. Main thread.
class WelcomeViewController : public UIViewController, public UIScrollViewDelegate {
 public:
  static constexpr const char* kIntroduceShownKey = "V2";
  static constexpr const char* kEnterTitle = "立即进入";
  static constexpr int kPageCount = 4;

  static std::shared_ptr<WelcomeViewController> create();

  int entranceType() const { return entranceType_; }
  void setEntranceType(int type) { entranceType_ = type; }

  // The picture name format for a screen height in points ("page0%d_1334@2x" ...).
  static std::string pageNameFormat(double screenHeight);
  // Starts decoding the pages' pictures for the main screen off the main thread, the first first, so
  // a guide that loads later finds them ready.
  static void preparePictures();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  bool prefersStatusBarHidden() const override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;

  // The enter button.
  void login(UIButton& sender);
  // Opened from About: lays the guide over `window` at the screen's size and keeps this screen alive
  // until its view has removed itself.
  void showOverWindow(UIView& window);

  const std::shared_ptr<UIScrollView>& scrollContent() const { return scrollContent_; }
  const std::shared_ptr<UIButton>& btnLogin() const { return btnLogin_; }

 private:
  int entranceType_ = 0;
  std::shared_ptr<WelcomeViewController> keptAlive_;
  bool statusBarHidden_ = false;
  std::shared_ptr<UIScrollView> scrollContent_;
  std::shared_ptr<UIButton> btnLogin_;
  std::vector<std::shared_ptr<UIImageView>> pages_;
  std::vector<std::string> pageNames_;

  // Puts page `index`'s picture in its view when it has none yet.
  void loadPage(std::size_t index);
};
