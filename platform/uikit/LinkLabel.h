#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSRange.h"
#include "platform/uikit/UILabel.h"

class LinkLabel;

// Told when a link of the label is tapped (held weakly).
class LinkLabelDelegate {
 public:
  virtual ~LinkLabelDelegate() = default;
  virtual void didSelectLinkWithURL(LinkLabel& label, const std::string& url) = 0;
};

// A label whose links can be tapped: ranges of its text (in UTF-16 units) with an address each,
// added by code or carried by the link attribute of attributed text. Links show in the link colour,
// underlined; a tap that starts and ends on the same link reports it, and any other touch goes on
// to the views behind the label. Setting new text drops the links added by code.
class LinkLabel : public UILabel {
 public:
  static std::shared_ptr<LinkLabel> create(const CGRect& frame = CGRectZero) {
    return construct<LinkLabel>(frame);
  }
  LinkLabel();

  struct Link {
    NSRange range;
    std::string url;
  };
  void addLinkToURL(const std::string& url, NSRange range);
  // Links added by code and those of the attributed text, in text order.
  std::vector<Link> links() const;
  // The link under a point in the label's coordinates.
  std::optional<Link> linkAtPoint(const CGPoint& point) const;

  UIColor linkColor() const { return linkColor_; }
  void setLinkColor(const UIColor& color);
  std::shared_ptr<LinkLabelDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<LinkLabelDelegate> delegate) { delegate_ = std::move(delegate); }
  // Also told of every tapped link, after the delegate.
  void setLinkTapHandler(std::function<void(const std::string& url)> handler) {
    handler_ = std::move(handler);
  }

  void setText(const std::string& text);
  void setAttributedText(const NSAttributedString& text);
  void drawTextInRect(const CGRect& rect) override;

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

 private:
  NSAttributedString styledText() const;
  void restyle();

  NSAttributedString plain_;
  std::vector<Link> added_;
  UIColor linkColor_ = UIColor::systemBlueColor();
  std::weak_ptr<LinkLabelDelegate> delegate_;
  std::function<void(const std::string&)> handler_;
  std::optional<Link> active_;
};
