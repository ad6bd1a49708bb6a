#pragma once

#include <memory>
#include <string>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/UIKitFwd.h"

// What bar button items and tab bar items share: a title, an image, a tag and an enabled state.
// A change asks the bar that shows the item to lay it out again.
class UIBarItem : public std::enable_shared_from_this<UIBarItem> {
 public:
  UIBarItem() = default;
  UIBarItem(const UIBarItem&) = delete;
  UIBarItem& operator=(const UIBarItem&) = delete;
  virtual ~UIBarItem() = default;

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  const std::shared_ptr<UIImage>& image() const { return image_; }
  void setImage(std::shared_ptr<UIImage> image);
  UIEdgeInsets imageInsets() const { return imageInsets_; }
  void setImageInsets(const UIEdgeInsets& insets);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }
  // Title font and colour (the normal state's; other states are not drawn differently).
  const NSAttributeDictionary& titleTextAttributes() const { return titleTextAttributes_; }
  void setTitleTextAttributes(const NSAttributeDictionary& attributes);

  // The bar showing the item (set by the bar); told of changes.
  void setOwnerView(std::weak_ptr<UIView> view) { owner_ = std::move(view); }

 protected:
  void changed();

 private:
  std::string title_;
  std::shared_ptr<UIImage> image_;
  UIEdgeInsets imageInsets_;
  bool enabled_ = true;
  long tag_ = 0;
  NSAttributeDictionary titleTextAttributes_;
  std::weak_ptr<UIView> owner_;
};
