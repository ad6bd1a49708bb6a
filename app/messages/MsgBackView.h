#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UIView.h"

class LinkLabelDelegate;
class UIImageView;

// The card of one stream message: a bubble with a tail on the left (text) or a plain card (news,
// oa) with rounded corners, an optional 40-point header band and the user's watermark. Its content is
// stacked from the top by the add operations, each advancing currentTopPos. Made by initWithEmpty it
// only measures: it creates just the labels whose height must be measured.
class MsgBackView final : public UIView {
 public:
  static std::shared_ptr<MsgBackView> create();  // a shown card
  static std::shared_ptr<MsgBackView> initWithEmpty();

  bool createChild = true;
  CGFloat viewBg_xAxis = 0;
  CGFloat viewBg_width = 0;
  CGFloat label_width = 0;
  CGFloat childLeftPos = 20;
  CGFloat currentTopPos = 0;
  std::string msg_type;
  std::string app_code;
  std::weak_ptr<LinkLabelDelegate> delegate;

  void setInitData(CGFloat x, CGFloat width);
  void reset();
  void addSubLabel(const std::string& text, const UIFont& font, const std::string& color, long lines, CGFloat top,
                   CGFloat height);
  void addSubLabel(const std::string& text, CGFloat fontSize, const std::string& color, long lines, CGFloat top,
                   long height);
  void addSubHtmlLabel(const std::string& markup, CGFloat fontSize, const std::string& color, CGFloat top);
  void addSubImage(const std::string& url, CGFloat height, CGFloat top);
  void addSubAttributeLable(const std::string& key, const std::string& value, const std::vector<std::string>& colors,
                            const std::vector<UIFont>& fonts, long top);
  void addSubAttributeLable(const std::string& key, const std::string& value, const std::vector<std::string>& colors,
                            const std::vector<CGFloat>& sizes, long top);
  void addFilecountAndRelation(const Value& fileCount, const Value& relation);
  void addDetail(const std::string& url);
  void addLine(CGFloat top);
  void addDetailButton(CGFloat top);
  CGFloat getLabelHeight(const std::string& text, CGFloat fontSize) const;
  void update(CGFloat bottom, const std::string& headerColor, const std::string& borderColor);
  void setHeaderColor(const std::string& color);
  void setBorderColor(const UIColor& color);
  const std::string& headerColor() const { return headerColor_; }

  void drawRect(const CGRect& rect) override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::string headerColor_;
  UIColor borderColor_;
};

class MsgDetailCell;

// The stream screen, told when a row's Delete is chosen.
class MsgDetailCellDelegate {
 public:
  virtual ~MsgDetailCellDelegate() = default;
  virtual void deleteMessage(MsgDetailCell& cell) = 0;
};

// A stream row: the card and, beside text bubbles, the app's round 40-point icon.
class MsgDetailCell final : public UITableViewCell {
 public:
  static constexpr const char* kIdentifier = "MsgDetailCell";
  static std::shared_ptr<MsgDetailCell> create(const std::string& reuseIdentifier = kIdentifier);
  using UITableViewCell::UITableViewCell;

  const std::shared_ptr<MsgBackView>& viewBg() const { return viewBg_; }
  const std::shared_ptr<UIImageView>& appIconImage() const { return appIconImage_; }
  std::weak_ptr<MsgDetailCellDelegate> delegate;
  std::optional<std::string> msgid;

  bool canBecomeFirstResponder() const { return true; }
  // Offers Delete (the only edit action) when the delegate allows the menu.
  void showDeleteMenu();
  void deleteAction();

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<MsgBackView> viewBg_;
  std::shared_ptr<UIImageView> appIconImage_;
};
