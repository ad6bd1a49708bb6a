#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/VTViewController.h"
#include "app/scan/ShareVCDelegate.h"

class UIImage;
class UILabel;
class UIScrollView;
class UITapGestureRecognizer;

// The share sheet: a panel that slides up from the bottom with the targets a link goes to (first
// row) and the tools for the page on show (second row). It shares to WeChat and QQ, opens the
// browser and copies the address itself; closing, the in-app chat, the font size, refreshing,
// feedback and showing the copy result are its delegate's. The owner sets every field before the
// view loads, presents it with the popup presenter and dismisses it in cancel_share_click. Main thread.
class ShareViewController final : public VTViewController {
 public:
  // Item tags: first-row targets, then second-row tools.
  enum Item : long { Chengfan = 0, WeChatFriend, WeChatTimeline, QQFriend, Browser, CopyLink, FontSize, Feedback, Refresh };
  static constexpr long kFirstRowTag = 100;
  static constexpr long kSecondRowTag = 200;
  static constexpr double kTallHeight = 330;
  static constexpr double kShortHeight = 300;    // any orientation but portrait
  static constexpr double kToolsOnlyHeight = 200;
  static constexpr double kTallCancelHeight = 51;
  static constexpr double kShortCancelHeight = 28;
  static constexpr double kItemSide = 64;
  static constexpr double kItemGap = 20;
  static constexpr double kRowHeight = 100;
  static constexpr double kThumbLimit = 114;
  static constexpr double kThumbSide = 144;
  static constexpr const char* kCopySuccess = "复制成功";
  static constexpr const char* kCopyFailure = "复制失败";
  static constexpr const char* kCancelTitle = "取消";
  static constexpr const char* kOtherThumb = "share_other_icon";
  static constexpr const char* kRecommendEvent = "20000_04_01";
  static constexpr const char* kPageShareEvent = "20000_99_05";

  static std::shared_ptr<ShareViewController> create() { return std::make_shared<ShareViewController>(); }
  // The text and picture of an item.
  static std::string itemTitle(long tag);
  static std::string itemImage(long tag);

  void viewDidLoad() override;

  // The owner's settings, read once when the view loads.
  std::shared_ptr<ShareVCDelegate> delegate_shareVC() const { return delegate_shareVC_.lock(); }
  void setDelegate_shareVC(std::weak_ptr<ShareVCDelegate> delegate) { delegate_shareVC_ = std::move(delegate); }
  const std::optional<std::string>& url() const { return url_; }
  void setUrl(std::optional<std::string> url) { url_ = std::move(url); }
  const std::string& shareTitle() const { return shareTitle_; }
  void setShareTitle(std::string title) { shareTitle_ = std::move(title); }
  const std::string& desc() const { return desc_; }
  void setDesc(std::string desc) { desc_ = std::move(desc); }
  const std::string& shareImageUrl() const { return shareImageUrl_; }
  void setShareImageUrl(std::string address) { shareImageUrl_ = std::move(address); }
  const std::string& dialogTitle() const { return dialogTitle_; }
  void setDialogTitle(std::string title) { dialogTitle_ = std::move(title); }
  int shareType() const { return shareType_; }
  void setShareType(int type) { shareType_ = type; }
  int shareEntry() const { return shareEntry_; }
  void setShareEntry(int entry) { shareEntry_ = entry; }
  bool showFeedbackButton() const { return showFeedbackButton_; }
  void setShowFeedbackButton(bool show) { showFeedbackButton_ = show; }

  // The WeChat thumbnail: kept as it is up to 114 points a side, else redrawn 144 by 144.
  const std::shared_ptr<UIImage>& image() const { return image_; }
  void setImage(const std::shared_ptr<UIImage>& image);

  // The three layouts and the rows.
  void configAllShare();
  void configNoShare();
  void configCfnShare();
  void drawSecondScrollView(bool withCopy);
  void initScrollView(const std::vector<std::string>& arrTitles, const std::vector<std::string>& arrImgs,
                      const std::vector<long>& arrTags, const std::shared_ptr<UIScrollView>& scrollview);

  // Taps on an item of the first and second row, and the cancel button.
  void shareView_click1(UITapGestureRecognizer& recognizer);
  void shareView_click2(UITapGestureRecognizer& recognizer);
  void btnCancel_TouchUpInside(UIButton& sender);
  void cancel_share();
  void shareToWeiXin(int scene);
  void shareToQQ();

  double realWidth() const { return realWidth_; }
  double realHeight() const { return realHeight_; }
  const std::vector<long>& arrTags1() const { return arrTags1_; }
  std::shared_ptr<UILabel> lblTitle() const { return lblTitle_.lock(); }
  std::shared_ptr<UIScrollView> scr1() const { return scr1_.lock(); }
  std::shared_ptr<UIView> vline() const { return vline_.lock(); }
  std::shared_ptr<UIScrollView> scr2() const { return scr2_.lock(); }
  std::shared_ptr<UIButton> btn_cancel() const { return btn_cancel_.lock(); }

 private:
  void buildSheet();
  void addFirstRowItem(long tag);
  void setSheetHeight(double height);
  // The address as text; empty without one.
  std::string urlText() const;
  // The share event of an action ("share_type" 1 to 5) for this sheet's entry.
  void recordShare(int shareType) const;
  // The delegate when it answers the operation, else null.
  std::shared_ptr<ShareVCDelegate> answering(ShareVCDelegate::Operation operation) const;

  std::shared_ptr<UIImage> image_;
  bool showFeedbackButton_ = false;
  int shareType_ = 1;
  int shareEntry_ = 1;
  std::weak_ptr<ShareVCDelegate> delegate_shareVC_;
  std::optional<std::string> url_;
  std::string shareTitle_;
  std::string desc_;
  std::string shareImageUrl_;
  std::string dialogTitle_;
  double realWidth_ = 0;
  double realHeight_ = 0;
  std::vector<std::string> arrTitle1_;
  std::vector<std::string> arrImgs1_;
  std::vector<long> arrTags1_;
  std::weak_ptr<UILabel> lblTitle_;
  std::weak_ptr<UIScrollView> scr1_;
  std::weak_ptr<UIView> vline_;
  std::weak_ptr<UIScrollView> scr2_;
  std::weak_ptr<UIButton> btn_cancel_;
};
