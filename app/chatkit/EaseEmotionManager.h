#pragma once

#include <memory>
#include <string>
#include <vector>

class UIImage;

// Kinds of an emotion and of a group: emoji, picture, picture shown with its title. Pictures are
// sent as big emotions.
enum EMEmotionType : unsigned { EMEmotionDefault = 0, EMEmotionPng = 1, EMEmotionGif = 2 };

// One emotion of the panel.
class EaseEmotion final {
 public:
  EaseEmotion(std::string name, std::string emotionId, std::string emotionThumbnail, std::string emotionOriginal,
              std::string emotionOriginalURL, unsigned emotionType)
      : emotionTitle(std::move(name)),
        emotionId(std::move(emotionId)),
        emotionThumbnail(std::move(emotionThumbnail)),
        emotionOriginal(std::move(emotionOriginal)),
        emotionOriginalURL(std::move(emotionOriginalURL)),
        emotionType(emotionType) {}

  // An emoji of the default group: the character is its id, thumbnail and original.
  static std::shared_ptr<EaseEmotion> emoji(const std::string& character) {
    return std::make_shared<EaseEmotion>("", character, character, character, "", EMEmotionDefault);
  }

  std::string emotionTitle;
  std::string emotionId;
  std::string emotionThumbnail;
  std::string emotionOriginal;
  std::string emotionOriginalURL;
  unsigned emotionType;
};

// One group of the panel: its cells on pages of rows × columns. A null cell is a delete key.
class EaseEmotionManager final {
 public:
  EaseEmotionManager(unsigned type, long emotionRow, long emotionCol,
                     std::vector<std::shared_ptr<EaseEmotion>> emotions, std::shared_ptr<UIImage> tagImage = nullptr)
      : emotionType(type),
        emotionRow(emotionRow),
        emotionCol(emotionCol),
        emotions(std::move(emotions)),
        tagImage(std::move(tagImage)) {}

  // The 35 emoji in panel order on pages of 3 × 7.
  static std::shared_ptr<EaseEmotionManager> defaultEmojiGroup();
  // The big emotions of the kit's bundle (animated pictures with their titles) on pages of 2 × 4.
  static std::shared_ptr<EaseEmotionManager> bundleBigEmotionGroup();

  // The group as the panel shows it: a copy of the list with a delete key closing every full page
  // and the last one (none for kind 2). The group itself is left as it is.
  std::shared_ptr<EaseEmotionManager> withDeleteKeys() const;

  unsigned emotionType;
  long emotionRow;
  long emotionCol;
  std::vector<std::shared_ptr<EaseEmotion>> emotions;
  std::shared_ptr<UIImage> tagImage;
};
