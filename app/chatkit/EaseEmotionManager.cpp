#include "app/chatkit/EaseEmotionManager.h"

#include "app/chatkit/ChatKitResources.h"
#include "app/chatkit/EaseEmoji.h"
#include "platform/uikit/UIImage.h"

std::shared_ptr<EaseEmotionManager> EaseEmotionManager::defaultEmojiGroup() {
  std::vector<std::shared_ptr<EaseEmotion>> emotions;
  for (const std::string& character : EaseEmoji::allEmoji()) emotions.push_back(EaseEmotion::emoji(character));
  return std::make_shared<EaseEmotionManager>(EMEmotionDefault, 3, 7, std::move(emotions));
}

std::shared_ptr<EaseEmotionManager> EaseEmotionManager::bundleBigEmotionGroup() {
  // Id, picture and the title sent with it (the kit's localised text of "emotion.<id>").
  static const char* const kEmotions[] = {"smile", "wave", "love", "cry", "wink", "ok"};
  std::vector<std::shared_ptr<EaseEmotion>> emotions;
  for (const char* id : kEmotions) {
    const std::string picture = std::string("TolvaneResource.bundle/emotion_") + id;
    emotions.push_back(std::make_shared<EaseEmotion>(ChatKitResources::localizedString(std::string("emotion.") + id),
                                                     std::string("em_") + id, picture, picture, "", EMEmotionGif));
  }
  return std::make_shared<EaseEmotionManager>(EMEmotionGif, 2, 4, std::move(emotions),
                                              UIImage::imageNamed("TolvaneResource.bundle/emotion_smile"));
}

std::shared_ptr<EaseEmotionManager> EaseEmotionManager::withDeleteKeys() const {
  auto copy = std::make_shared<EaseEmotionManager>(*this);
  if (emotionType == EMEmotionGif) return copy;
  // Compared unsigned, as the page size may be zero: then only the closing key goes in. A page of
  // one cell has no room beside its key, and would take keys for ever: it gets the closing one.
  const auto page = static_cast<unsigned long>(emotionRow) * static_cast<unsigned long>(emotionCol);
  for (unsigned long p = 1; page > 1 && page * p - 1 < copy->emotions.size(); ++p) {
    copy->emotions.insert(copy->emotions.begin() + static_cast<long>(page * p - 1), nullptr);
  }
  copy->emotions.push_back(nullptr);
  return copy;
}
