#pragma once

// Internal to the view layer: Pango over an app-private fontconfig setup that knows only the fixed
// CJK face and the colour-emoji face, at 72 dpi with unhinted metrics, so a text measures the same
// on every machine and draws exactly where it was measured.
#include <memory>
#include <mutex>

#include <cairo.h>
#include <pango/pango.h>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"

namespace text_system {

// Pango is not thread-safe; every use of the shared context holds this lock.
std::recursive_mutex& mutex();
PangoContext* context();
PangoFontDescription* describe(const UIFont& font);  // free with pango_font_description_free

struct FontMetrics {
  CGFloat ascender = 0;
  CGFloat descender = 0;  // negative, below the baseline
  CGFloat capHeight = 0;
  CGFloat xHeight = 0;
};
FontMetrics metrics(const UIFont& font);

// What a layout is asked for: the text, the defaults for runs without font or colour, and the box.
struct LayoutRequest {
  const NSAttributedString* text = nullptr;
  UIFont defaultFont = UIFont::fontWithName("Helvetica", 12);
  UIColor defaultColor = UIColor::blackColor();
  bool useContextFill = false;  // runs without colour take the context's fill colour
  CGFloat width = 0;            // 0: no wrapping
  CGFloat height = 0;           // 0: unlimited
  int numberOfLines = 0;        // 0: unlimited
  bool wrap = true;
  // Overrides of the first paragraph style, for labels.
  bool overrideAlignment = false;
  NSTextAlignment alignment = NSTextAlignmentNatural;
  bool overrideLineBreak = false;
  NSLineBreakMode lineBreakMode = NSLineBreakByWordWrapping;
  bool truncateLastLine = false;
};

// Lays out a sample of Latin, digits and CJK in `font`, so that Pango has matched and loaded its face
// and fallbacks (it does so once per font, starting threads for each match).
void prepare(const UIFont& font);

class TextLayout {
 public:
  explicit TextLayout(const LayoutRequest& request);
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // The used size: widest line by the height of the lines that fit.
  CGSize size() const { return size_; }
  int lineCount() const { return lineCount_; }
  // Draws with the top-left of the first line at `origin`; colours come from the request.
  void draw(cairo_t* cr, const CGPoint& origin) const;
  // The UTF-16 index of the character under `point` (relative to the layout's top left), or
  // NSNotFound when the point is beside the text.
  std::size_t characterIndexAtPoint(const CGPoint& point) const;
  // Where a caret after the last character stands: its x on the last line, relative to the
  // layout's left (wrapping and alignment included).
  CGFloat endCaretX() const;

 private:
  PangoLayout* layout_ = nullptr;
  UIColor defaultColor_;
  bool useContextFill_ = false;
  CGSize size_;
  int lineCount_ = 0;
  int visibleLines_ = 0;
  CGFloat visibleHeight_ = 0;
};

}  // namespace text_system
