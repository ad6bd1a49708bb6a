/*
 * Computes how tall a chat row's bubble part must be from the model alone, without building a
 * cell. Look values come from the appearance proxy that also feeds the cells, and text is measured
 * with the fonts found there. Results are kept in the model: a whole height for ordinary messages,
 * and just the title height for share cards, whose total is added up anew on each call.
 */
#include <algorithm>
#include <cmath>

#include "app/chatkit/EaseEmotionEscape.h"
#include "app/chatkit/EaseMessageCell.h"
#include "app/core/ConsoleLog.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIAppearance.h"

namespace {

// The fallback's type picks the type asked of the proxy, so it must match the one
// registerCellDefault stored under that key.
template <class V>
V heightProxyValue(const char* key, const V& fallback) {
  return UIAppearance::forClass<EaseMessageCell>().get<V>(key).value_or(fallback);
}

std::string shareTitle(const IMessageModel& model) {
  const auto ext = model.ext();
  if (!ext || !ext->is_object()) return "";
  const auto it = ext->find("VANTREL_SHARE_MSG_TITLE");
  // A title that is not text measures as none.
  return it != ext->end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Empty text gives 0 and leaves the callers' minimums to decide. Rounding up, say 17.2 to 18,
// keeps a fraction of a point from cutting the last line.
CGFloat measuredHeight(const std::string& text, const UIFont& font, CGFloat width, unsigned options) {
  if (text.empty()) return 0;
  NSAttributeDictionary attributes;
  attributes.font = font;
  return std::ceil(NSStringDrawing::boundingRectWithSize(text, CGSizeMake(width, kNSStringDrawingUnlimited), options,
                                                         attributes)
                       .size.height);
}

// In groups the bubble starts below the sender's name, 15 points lower than in a one-to-one chat;
// rows whose content has a fixed least height (share cards, files) grow by that much so nothing is cut.
double groupNameBand(const IMessageModel& model) { return model.messageType() == IMMessage::Chat ? 0 : 15; }

}  // namespace

// The table asks every row's height on each reload, so a known height returns before any
// appearance lookup or copy of the ext.
double EaseMessageCell::cellHeightWithModel(IMessageModel& model) {
  if (isShareCard(model)) {
    ConsoleLog::write("图文消息高度回调");
    // Negative means not measured yet. Zero is a valid result for an empty title, so it must not
    // trigger another measurement.
    if (model.shareCardTitleHeight < 0) {
      model.shareCardTitleHeight = measuredHeight(shareTitle(model), UIFont::systemFontOfSize(kShareTitleFontSize),
                                                  kShareTitleMeasureWidth,
                                                  NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingUsesFontLeading |
                                                      NSStringDrawingTruncatesLastVisibleLine);
    }
    // The title counts for at most 80. One of 17 gives 18 + 17 + 8 + 50 + 8 + 10 = 111, or 126 in
    // a group; the tallest card is 174, or 189.
    return 18 + std::min<CGFloat>(model.shareCardTitleHeight, 80) + 8 + 50 + 8 + 10 + groupNameBand(model);
  }
  // Setting cellHeight back to 0 makes the next call measure again, for instance after a look
  // value has changed.
  if (model.cellHeight > 0) return model.cellHeight;
  initializeAppearance();

  const UIEdgeInsets left = heightProxyValue("leftBubbleMargin", kLeftBubbleMargin);
  const UIEdgeInsets right = heightProxyValue("rightBubbleMargin", kRightBubbleMargin);
  const UIEdgeInsets bubble = heightProxyValue("bubbleMargin", kBubbleMargin);
  const CGFloat maxWidth = heightProxyValue("bubbleMaxWidth", defaultBubbleMaxWidth());
  // Averages both sides so that one width serves sent and received rows: the defaults give 220 -
  // (15 + 10 + 10 + 15) / 2 = 195.
  const CGFloat width = maxWidth - (left.left + left.right + right.left + right.right) / 2;
  // With the default margins this is 26, and the closing 10 makes 36 around the content.
  double height = 10 + bubble.top + bubble.bottom;
  switch (model.bodyType()) {
    case IMMessageBody::Text: {
      const UIFont font = heightProxyValue("messageTextFont", UIFont::systemFontOfSize(15));
      const NSAttributedString text =
          EaseEmotionEscape::sharedInstance().attStringFromTextForChatting(model.text, font);
      const CGFloat measured = text.length() == 0
                                   ? 0
                                   : std::ceil(text.boundingRectWithSize(CGSizeMake(width, kNSStringDrawingUnlimited),
                                                                         NSStringDrawingUsesLineFragmentOrigin |
                                                                             NSStringDrawingUsesFontLeading)
                                                   .size.height);
      // A single line or an empty text counts as 20, so the shortest default text row is 36 + 20 +
      // 10 = 66, or 71 in a group chat.
      height += std::max<CGFloat>(measured, 20) + 10;
      if (model.messageType() == IMMessage::GroupChat) height += 5;
      break;
    }
    case IMMessageBody::Image:
    case IMMessageBody::Video:
      // An unknown thumbnail size counts as a 120 square; 240 x 180 adds 90.
      height += displayedPictureSize(model.thumbnailImageSize).height;
      break;
    case IMMessageBody::Location:
      height += 95;
      break;
    case IMMessageBody::Voice:
      height += 23;
      break;
    case IMMessageBody::File: {
      const unsigned options = NSStringDrawingUsesLineFragmentOrigin;
      const CGFloat name =
          measuredHeight(model.fileName, heightProxyValue("messageFileNameFont", UIFont::systemFontOfSize(13)), width, options);
      const CGFloat size = measuredHeight(model.fileSizeDes.value_or(""),
                                          heightProxyValue("messageFileSizeFont", UIFont::systemFontOfSize(11)), width, options);
      // With one-line texts a file row is 36 + 20 + 15 = 71, and 86 in a group.
      height += std::max<CGFloat>(name, 20) + std::max<CGFloat>(size, 15) + groupNameBand(model);
      break;
    }
    default:
      break;
  }
  height += 10;
  // Stored after the last addition, because the early return above hands it out unchanged.
  model.cellHeight = height;
  return height;
}
