#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"

class UIImage;

// Sends one picture with a thumbnail to a WeChat chat, the WeChat timeline or QQ, each within the
// size limits of its target. No installation check here and no result: the share sheet checks, and
// the application's delegate hears the answer.
class ShareManager final {
 public:
  static ShareManager& sharedInstance();

  void shareImageWxFriend(const std::shared_ptr<UIImage>& image, const std::shared_ptr<UIImage>& thumbImage);
  void shareImageWxTimeline(const std::shared_ptr<UIImage>& image, const std::shared_ptr<UIImage>& thumbImage);
  void share_wx_image(const std::shared_ptr<UIImage>& image, const std::shared_ptr<UIImage>& thumbImage,
                      std::int32_t scene);
  void shareImageQQ(const std::shared_ptr<UIImage>& image, const std::shared_ptr<UIImage>& thumbImage,
                    const std::string& title, const std::string& desc);

  // JPEG of the picture, re-encoded at qualities falling by 0.1 from 1.0 while it is over `limit`
  // bytes and the quality above 0; the last encoding even when still over. Empty without a picture.
  static Data comrepssImage(std::size_t limit, const std::shared_ptr<UIImage>& image);

  static constexpr std::size_t kWeChatImageLimit = 10485760;
  static constexpr std::size_t kWeChatThumbLimit = 32768;
  static constexpr std::size_t kQQImageLimit = 4194304;
  static constexpr std::size_t kQQThumbLimit = 30720;

 private:
  ShareManager() = default;
};
