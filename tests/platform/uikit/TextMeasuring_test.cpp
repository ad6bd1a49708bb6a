/*
 * Checks text measurement against numbers that follow from the font: em widths for Chinese text,
 * whole multiples of the line height, and spacing between lines. The same strings go through plain
 * string measuring, attributed strings, bounding rectangles and labels, so the layers are held to
 * one another as well as to fixed values. Exact comparison is used where the result must be
 * reproducible, and a tolerance where rounding or an emoji's own metrics come in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"

namespace {
// Sets the font alone and leaves the other attributes at their defaults, so a measured difference
// comes from the font.
NSAttributeDictionary fontOf(const UIFont& font) {
  NSAttributeDictionary a;
  a.font = font;
  return a;
}
constexpr CGSize kUnlimited{kNSStringDrawingUnlimited, kNSStringDrawingUnlimited};
// 31 characters, about 465 points at size 15 with one em each. That is long enough to need at
// least five lines at width 100.
const std::string kLong = "这是一段比较长的中文文字，用来测试换行的效果，看看能排成几行。";
}  // namespace

TEST(TextMeasuringTest, TheSameTextMeasuresTheSameEveryTimeAndKeepsFractions) {
  const auto attrs = fontOf(UIFont::systemFontOfSize(15));
  const CGSize first = NSStringDrawing::sizeWithAttributes("Hello 你好 😀", attrs);
  // Repeats with exact equality, so a result that drifted between the first measuring and later
  // ones would fail. The string mixes Latin, Chinese and an emoji to take in several kinds of
  // glyph.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(NSStringDrawing::sizeWithAttributes("Hello 你好 😀", attrs), first);
    EXPECT_EQ(NSAttributedString("Hello 你好 😀", attrs).size(), first);
  }
  // Unhinted metrics: the Latin part is not rounded to whole points.
  const CGSize latin = NSStringDrawing::sizeWithAttributes("Hello", attrs);
  EXPECT_NE(latin.width, std::round(latin.width));
  EXPECT_DOUBLE_EQ(latin.height, UIFont::systemFontOfSize(15).lineHeight());
}

// Preparing fonts is a head start only: done on another thread while this one measures text, it
// leaves every measure as it would have been (sizes no other test uses, so their first text is here).
TEST(TextMeasuringTest, FontsPreparedOnAnotherThreadMeasureAsUnprepared) {
  const std::vector<UIFont> fonts = {UIFont::systemFontOfSize(11.5), UIFont::boldSystemFontOfSize(19.5),
                                     UIFont::fontWithName("Helvetica", 23.5)};
  // The thread reads the vector by reference, so it must be joined before the vector goes away.
  // Measuring goes on meanwhile to make the two overlap.
  std::thread preparing([&fonts] { UIFont::prepare(fonts); });
  const auto attrs = fontOf(UIFont::systemFontOfSize(15));
  for (int i = 0; i < 20; ++i) EXPECT_DOUBLE_EQ(NSStringDrawing::sizeWithAttributes("你好世界", attrs).width, 60);
  preparing.join();
  for (const UIFont& font : fonts) {
    const CGSize cjk = NSStringDrawing::sizeWithAttributes("你好世界", fontOf(font));
    // Four ideographs of one em each: at size 11.5 the width must be 46.
    EXPECT_DOUBLE_EQ(cjk.width, 4 * font.pointSize()) << font.pointSize();
    EXPECT_DOUBLE_EQ(cjk.height, font.lineHeight()) << font.pointSize();
  }
}

TEST(TextMeasuringTest, CjkAndEmojiHaveSensibleSizes) {
  const UIFont font = UIFont::systemFontOfSize(15);
  const auto attrs = fontOf(font);
  // The fixed face sets every ideograph one em wide.
  const CGSize cjk = NSStringDrawing::sizeWithAttributes("你好世界", attrs);
  EXPECT_DOUBLE_EQ(cjk.width, 60);
  EXPECT_DOUBLE_EQ(cjk.height, font.lineHeight());
  // Together these keep the line height at size 15 between 15 and 21 points.
  EXPECT_GT(font.lineHeight(), 15);
  EXPECT_LT(font.lineHeight(), 15 * 1.4);
  // An emoji comes from the colour-emoji face at the asked size: about an em, and one line high.
  const CGSize emoji = NSStringDrawing::sizeWithAttributes("😀", attrs);
  EXPECT_GT(emoji.width, 15 * 0.9);
  EXPECT_LT(emoji.width, 15 * 1.5);
  EXPECT_NEAR(emoji.height, font.lineHeight(), 1.5);
  const CGSize twice = NSStringDrawing::sizeWithAttributes("😀😀", attrs);
  // Widths add up without extra space between the two; the tolerance covers floating-point error.
  EXPECT_NEAR(twice.width, 2 * emoji.width, 1e-9);
  // Empty text has no height either, rather than that of one blank line.
  EXPECT_EQ(NSStringDrawing::sizeWithAttributes("", attrs), CGSizeZero);
}

TEST(TextMeasuringTest, NamedFontsMapToTheFixedFace) {
  const CGSize system = NSStringDrawing::sizeWithAttributes("Office 办公", fontOf(UIFont::systemFontOfSize(14)));
  for (const char* name : {"Helvetica", "PingFang SC", "Arial", "HelveticaNeue"}) {
    // Compared with the system font's size exactly, with Latin and Chinese in one string, so a
    // name that led to another face would show up in the width.
    EXPECT_EQ(NSStringDrawing::sizeWithAttributes("Office 办公", fontOf(UIFont::fontWithName(name, 14))), system) << name;
  }
  const UIFont bold = UIFont::fontWithName("Helvetica-Bold", 14);
  // The style suffix of the name becomes the weight and is left out of the family name.
  EXPECT_EQ(bold.weight(), UIFontWeightBold);
  EXPECT_EQ(bold.familyName(), "Helvetica");
  EXPECT_EQ(UIFont::fontWithName("PingFangSC-Medium", 14).weight(), UIFontWeightMedium);
  EXPECT_DOUBLE_EQ(UIFont::fontWithName("Helvetica", 30).pointSize(), 30);
  EXPECT_LT(UIFont::systemFontOfSize(12).lineHeight(), UIFont::systemFontOfSize(13).lineHeight());
}

TEST(TextMeasuringTest, BoundingRectWrapsAtTheWidthAndCountsLineSpacingBetweenLines) {
  const UIFont font = UIFont::systemFontOfSize(15);
  NSAttributeDictionary attrs = fontOf(font);
  const CGRect wrapped =
      NSStringDrawing::boundingRectWithSize(kLong, {100, kNSStringDrawingUnlimited}, NSStringDrawingUsesLineFragmentOrigin, attrs);
  EXPECT_LE(wrapped.size.width, 100);
  // Recovers the line count from the height. The exact check after it then proves that the height
  // is a whole multiple of the line height, with nothing added.
  const double lines = std::round(wrapped.size.height / font.lineHeight());
  EXPECT_GE(lines, 5);
  EXPECT_DOUBLE_EQ(wrapped.size.height, lines * font.lineHeight());

  NSParagraphStyle style;
  style.setLineSpacing(3);
  attrs.paragraphStyle = style;
  const CGRect spaced =
      NSStringDrawing::boundingRectWithSize(kLong, {100, kNSStringDrawingUnlimited}, NSStringDrawingUsesLineFragmentOrigin, attrs);
  // Spacing falls between lines, one time fewer than there are lines: six lines gain 3 * 5 = 15
  // points.
  EXPECT_NEAR(spaced.size.height, wrapped.size.height + 3 * (lines - 1), 1e-3);
  const CGRect single = NSStringDrawing::boundingRectWithSize("一行", {100, kNSStringDrawingUnlimited},
                                                              NSStringDrawingUsesLineFragmentOrigin, attrs);
  EXPECT_DOUBLE_EQ(single.size.height, font.lineHeight());  // no spacing after the last line

  // Without the line-fragment option the text is measured as one line.
  const CGRect oneLine = NSStringDrawing::boundingRectWithSize(kLong, {100, kNSStringDrawingUnlimited}, 0, fontOf(font));
  EXPECT_DOUBLE_EQ(oneLine.size.height, font.lineHeight());
  // The width limit of 100 has no effect here, since nothing wraps.
  EXPECT_GT(oneLine.size.width, 100);
}

TEST(TextMeasuringTest, AHeightLimitKeepsTheLinesThatFitButAtLeastOne) {
  const UIFont font = UIFont::systemFontOfSize(14);
  const auto attrs = fontOf(font);
  const unsigned options = NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingTruncatesLastVisibleLine;
  const CGRect limited = NSStringDrawing::boundingRectWithSize(kLong, {184, 40}, options, attrs);
  // At 184 points wide, 13 characters of size 14 fit on a line, so the text wants about three
  // lines. The height of 40 has room for two.
  EXPECT_DOUBLE_EQ(limited.size.height, 2 * font.lineHeight());
  const CGRect tiny = NSStringDrawing::boundingRectWithSize(kLong, {184, 5}, options, attrs);
  // A limit of 5 is less than one line, yet a full line is reported rather than zero or 5.
  EXPECT_DOUBLE_EQ(tiny.size.height, font.lineHeight());
}

TEST(TextMeasuringTest, AttributedRunsMeasureWithTheirOwnFonts) {
  NSMutableAttributedString text("小字大字", fontOf(UIFont::systemFontOfSize(12)));
  // The range is a start and a length, so the last two characters get size 24. The width is then
  // 24 + 48 = 72, and the line is as high as its tallest run.
  text.addAttributes(fontOf(UIFont::systemFontOfSize(24)), NSMakeRange(2, 2));
  const CGSize s = text.size();
  EXPECT_DOUBLE_EQ(s.width, 2 * 12 + 2 * 24);
  EXPECT_DOUBLE_EQ(s.height, UIFont::systemFontOfSize(24).lineHeight());
  // Runs without a font take "Helvetica" 12, as on the platform.
  EXPECT_DOUBLE_EQ(NSAttributedString("中文").size().width, 24);
}

TEST(TextMeasuringTest, LabelsRoundTheirFittingSizeUpToWholePixels) {
  auto label = UILabel::create();
  label->setFont(UIFont::systemFontOfSize(15));
  label->setText("Hello");
  const CGSize exact = NSStringDrawing::sizeWithAttributes("Hello", fontOf(UIFont::systemFontOfSize(15)));
  const CGSize fitted = label->sizeThatFits(kUnlimited);
  const CGFloat scale = UIView::defaultScale();
  // Rounds up to the pixel grid, not to whole points: at scale 2 a width of 36.2 becomes 72.4
  // pixels, then 73, which is 36.5 points. Rounding down could leave the label too narrow for its
  // own text.
  EXPECT_DOUBLE_EQ(fitted.width, std::ceil(exact.width * scale) / scale);
  EXPECT_DOUBLE_EQ(fitted.height, std::ceil(exact.height * scale) / scale);

  label->setText(kLong);
  label->setNumberOfLines(2);
  const CGSize two = label->sizeThatFits({100, kNSStringDrawingUnlimited});
  EXPECT_LE(two.width, 100);
  // The tolerance of one point leaves room for that rounding.
  EXPECT_NEAR(two.height, 2 * UIFont::systemFontOfSize(15).lineHeight(), 1);
  // Zero lifts the line limit, so the same text at the same width must come out taller than two
  // lines.
  label->setNumberOfLines(0);
  EXPECT_GT(label->sizeThatFits({100, kNSStringDrawingUnlimited}).height, two.height);
}
