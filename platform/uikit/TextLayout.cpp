/*
 * Builds a Pango layout from an attributed text, measures the part that fits the request and
 * paints it through Cairo. The constructor does all the set-up and measuring; draw relies on the
 * line count and visible height it leaves behind. Attachments travel through Pango as shape
 * attributes and come back to renderShape while the layout is being shown. Construction, drawing
 * and destruction hold the shared Pango lock, because the layouts hang on one common context.
 */
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/TextSystem.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"

namespace text_system {
namespace {

// Pango colours have 16 bits a channel: 0.5 becomes 32768, and values outside 0 to 1 are cut
// first.
guint16 channel(CGFloat v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

// The indices are byte offsets with the end excluded. The list takes ownership of the attribute,
// so callers must not free it.
void insert(PangoAttrList* list, PangoAttribute* attr, guint start, guint end) {
  attr->start_index = start;
  attr->end_index = end;
  pango_attr_list_insert(list, attr);
}

void addColor(PangoAttrList* list, const UIColor& c, guint start, guint end, bool background) {
  if (background) {
    insert(list, pango_attr_background_new(channel(c.red()), channel(c.green()), channel(c.blue())), start, end);
    // Pango reads an alpha of 0 as "not set", which would paint a fully transparent colour opaque;
    // 1 is the nearest value that still counts.
    insert(list, pango_attr_background_alpha_new(std::max<guint16>(1, channel(c.alpha()))), start, end);
  } else {
    insert(list, pango_attr_foreground_new(channel(c.red()), channel(c.green()), channel(c.blue())), start, end);
    insert(list, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(c.alpha()))), start, end);
  }
}

// Carries a strong reference through Pango's untyped data pointer, so an attachment outlives the
// attributed text for as long as the layout needs it.
struct AttachmentRef {
  std::shared_ptr<NSTextAttachment> attachment;
};

// Explicit bounds count only when both sides are positive. Otherwise the image's own size is used,
// sitting on the baseline, and without an image the attachment takes no room.
CGRect attachmentBounds(const NSTextAttachment& a) {
  if (a.bounds.size.width > 0 && a.bounds.size.height > 0) return a.bounds;
  const CGSize s = a.image ? a.image->size() : CGSizeZero;
  return CGRectMake(0, 0, s.width, s.height);
}

// Bounds of {0, -3, 20, 20} give a top of -(-3 + 20) = -17, so the picture reaches from 17 above
// the baseline to 3 below it.
void addAttachment(PangoAttrList* list, const std::shared_ptr<NSTextAttachment>& a, guint start, guint end) {
  const CGRect b = attachmentBounds(*a);
  // The bounds' origin is relative to the baseline with y up; Pango's logical rectangle has y down.
  PangoRectangle rect{static_cast<int>(b.origin.x * PANGO_SCALE),
                      static_cast<int>(-(b.origin.y + b.size.height) * PANGO_SCALE),
                      static_cast<int>(b.size.width * PANGO_SCALE), static_cast<int>(b.size.height * PANGO_SCALE)};
  auto* ref = new AttachmentRef{a};
  // Pango copies and frees attributes as it splits the text into items. Each copy gets its own
  // AttachmentRef, so each can be deleted independently.
  PangoAttribute* attr = pango_attr_shape_new_with_data(
      &rect, &rect, ref, [](gconstpointer p) -> gpointer { return new AttachmentRef(*static_cast<const AttachmentRef*>(p)); },
      [](gpointer p) { delete static_cast<AttachmentRef*>(p); });
  insert(list, attr, start, end);
}

void renderShape(cairo_t* cr, PangoAttrShape* shape, gboolean doPath, gpointer) {
  // With doPath set Pango wants an outline only, and a picture has none to add.
  if (doPath || !shape->data) return;
  const auto* ref = static_cast<const AttachmentRef*>(shape->data);
  if (!ref->attachment || !ref->attachment->image) return;
  double x = 0, y = 0;
  // Pango leaves the current point on the baseline at the shape's left edge, which is what
  // logical_rect is relative to.
  cairo_get_current_point(cr, &x, &y);
  const PangoRectangle& r = shape->logical_rect;
  const CGRect target = CGRectMake(x + r.x / double(PANGO_SCALE), y + r.y / double(PANGO_SCALE),
                                   r.width / double(PANGO_SCALE), r.height / double(PANGO_SCALE));
  // drawInRect takes no context argument, so the Cairo context has to be made the current one
  // around the call.
  UIGraphicsPushContext(cr);
  ref->attachment->image->drawInRect(target);
  UIGraphicsPopContext();
}

PangoEllipsizeMode ellipsizeFor(NSLineBreakMode mode) {
  switch (mode) {
    case NSLineBreakByTruncatingHead: return PANGO_ELLIPSIZE_START;
    case NSLineBreakByTruncatingMiddle: return PANGO_ELLIPSIZE_MIDDLE;
    case NSLineBreakByTruncatingTail: return PANGO_ELLIPSIZE_END;
    default: return PANGO_ELLIPSIZE_NONE;
  }
}

// Justified text falls to the left case here; the constructor switches justification on
// separately.
PangoAlignment alignmentFor(NSTextAlignment a) {
  switch (a) {
    case NSTextAlignmentCenter: return PANGO_ALIGN_CENTER;
    case NSTextAlignmentRight: return PANGO_ALIGN_RIGHT;
    default: return PANGO_ALIGN_LEFT;
  }
}

}  // namespace

void prepare(const UIFont& font) {
  static const NSAttributedString sample("Aa0 中文");
  // Fills the metrics cache for this font. The layout below is then thrown away: measuring its
  // lines in the constructor is what makes Pango shape the sample and load the faces.
  metrics(font);
  LayoutRequest request;
  request.text = &sample;
  request.defaultFont = font;
  const TextLayout layout(request);
}

// request.text must not be null. Pango copies the string, so neither the text nor the request has
// to outlive the constructor.
TextLayout::TextLayout(const LayoutRequest& request)
    : defaultColor_(request.defaultColor), useContextFill_(request.useContextFill) {
  // The mutex is recursive because context() takes it again further down.
  std::lock_guard<std::recursive_mutex> lock(mutex());
  const NSAttributedString& text = *request.text;
  layout_ = pango_layout_new(context());
  // The base direction then comes from the context instead of being guessed from each paragraph's
  // first letters.
  pango_layout_set_auto_dir(layout_, FALSE);
  pango_layout_set_text(layout_, text.string().c_str(), static_cast<int>(text.string().size()));

  PangoFontDescription* base = describe(request.defaultFont);
  pango_layout_set_font_description(layout_, base);
  pango_font_description_free(base);

  PangoAttrList* list = pango_attr_list_new();
  for (const auto& run : text.runs()) {
    // Runs are counted in UTF-16 units but Pango wants bytes. In "中a" the run {1, 1} becomes bytes
    // 3 to 4.
    const auto start = static_cast<guint>(NSStringUtf16::byteOffsetForIndex(text.string(), run.range.location));
    const auto end = static_cast<guint>(NSStringUtf16::byteOffsetForIndex(text.string(), NSMaxRange(run.range)));
    const NSAttributeDictionary& a = run.attributes;
    if (a.font) {
      PangoFontDescription* desc = describe(*a.font);
      insert(list, pango_attr_font_desc_new(desc), start, end);
      pango_font_description_free(desc);
    }
    if (a.foregroundColor) addColor(list, *a.foregroundColor, start, end, false);
    // A clear background is left out altogether, since addColor never goes below an alpha of 1.
    if (a.backgroundColor && !a.backgroundColor->isClear()) addColor(list, *a.backgroundColor, start, end, true);
    if (a.kern) insert(list, pango_attr_letter_spacing_new(static_cast<int>(*a.kern * PANGO_SCALE)), start, end);
    if (a.underlineStyle && *a.underlineStyle != 0) {
      insert(list, pango_attr_underline_new(*a.underlineStyle == 2 ? PANGO_UNDERLINE_DOUBLE : PANGO_UNDERLINE_SINGLE),
             start, end);
    }
    if (a.strikethroughStyle && *a.strikethroughStyle != 0) insert(list, pango_attr_strikethrough_new(TRUE), start, end);
    if (a.baselineOffset) insert(list, pango_attr_rise_new(static_cast<int>(*a.baselineOffset * PANGO_SCALE)), start, end);
    if (a.attachment) addAttachment(list, a.attachment, start, end);
  }
  pango_layout_set_attributes(layout_, list);
  pango_attr_list_unref(list);

  // The style at the first character governs the whole layout; paragraph styles further on are not
  // looked at.
  const NSAttributeDictionary first = text.attributesAtIndex(0);
  const NSParagraphStyle style = first.paragraphStyle.value_or(NSParagraphStyle());
  const NSLineBreakMode mode = request.overrideLineBreak ? request.lineBreakMode : style.lineBreakMode();
  const NSTextAlignment alignment = request.overrideAlignment ? request.alignment : style.alignment();
  pango_layout_set_spacing(layout_, static_cast<int>(style.lineSpacing() * PANGO_SCALE));
  pango_layout_set_alignment(layout_, alignmentFor(alignment));
  pango_layout_set_justify(layout_, alignment == NSTextAlignmentJustified);

  const bool limitedWidth = request.width > 0 && request.width < kNSStringDrawingUnlimited;
  if (limitedWidth) {
    pango_layout_set_width(layout_, static_cast<int>(request.width * PANGO_SCALE));
    // The second mode breaks between words and splits a word only when it does not fit on a line
    // by itself.
    pango_layout_set_wrap(layout_, mode == NSLineBreakByCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
  }
  const bool oneLine = !request.wrap || request.numberOfLines == 1;
  PangoEllipsizeMode ellipsize = ellipsizeFor(mode);
  // Wrapping and clipping modes map to no ellipsis, so a caller wanting the cut marked gets it at
  // the end.
  if (request.truncateLastLine && ellipsize == PANGO_ELLIPSIZE_NONE) ellipsize = PANGO_ELLIPSIZE_END;
  if (limitedWidth && ellipsize != PANGO_ELLIPSIZE_NONE) {
    pango_layout_set_ellipsize(layout_, ellipsize);
    if (oneLine) {
      pango_layout_set_height(layout_, -1);
    } else if (request.numberOfLines > 1) {
      // A negative height is a number of lines per paragraph, a positive one a height in Pango
      // units. The limit over all paragraphs together is applied by the loop further down.
      pango_layout_set_height(layout_, -request.numberOfLines);
    } else if (request.height > 0 && request.height < kNSStringDrawingUnlimited) {
      pango_layout_set_height(layout_, static_cast<int>(request.height * PANGO_SCALE));
    } else {
      pango_layout_set_height(layout_, G_MAXINT);  // Pango's default of -1 would stop at one line
    }
  } else if (!request.wrap && limitedWidth) {
    pango_layout_set_width(layout_, -1);  // one line, clipped by the caller
  }

  // lineCount_ stays 0, which also makes draw return at once.
  if (text.length() == 0) return;  // an empty text takes no room

  // The visible lines: those within the line limit and, past the first, within the height.
  const int maxLines = oneLine ? 1 : request.numberOfLines;
  const bool limitedHeight = request.height > 0 && request.height < kNSStringDrawingUnlimited;
  PangoLayoutIter* iter = pango_layout_get_iter(layout_);
  CGFloat width = 0;
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    const CGFloat bottom = (logical.y + logical.height) / double(PANGO_SCALE);
    if (maxLines > 0 && lineCount_ >= maxLines) break;
    if (limitedHeight && lineCount_ > 0 && bottom > request.height + 1e-6) break;
    ++lineCount_;
    width = std::max(width, logical.width / double(PANGO_SCALE));
    visibleHeight_ = bottom;
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  visibleLines_ = lineCount_;
  size_ = {width, visibleHeight_};
}

TextLayout::~TextLayout() {
  // Releasing the layout also touches the shared context, hence the lock.
  std::lock_guard<std::recursive_mutex> lock(mutex());
  if (layout_) g_object_unref(layout_);
}

void TextLayout::draw(cairo_t* cr, const CGPoint& origin) const {
  if (!cr || lineCount_ == 0) return;
  std::lock_guard<std::recursive_mutex> lock(mutex());
  pango_cairo_context_set_shape_renderer(context(), renderShape, nullptr, nullptr);
  cairo_save(cr);
  // Cairo's save does not cover the path, so leftovers of the caller's would join the clip below.
  // The caller's path is gone after this call.
  cairo_new_path(cr);
  const int total = pango_layout_get_line_count(layout_);
  if (visibleLines_ < total) {
    // Lines past the limit are not drawn; clip below the last visible one.
    cairo_rectangle(cr, origin.x - 1e4, origin.y, 2e4, visibleHeight_);
    cairo_clip(cr);
  }
  // This sets only the starting colour; runs with a foreground attribute override it.
  if (useContextFill_) {
    const auto& gs = cairo_support::state(cr);
    cairo_support::setSource(cr, gs.fill, gs.alpha);
  } else {
    cairo_support::setSource(cr, defaultColor_);
  }
  cairo_move_to(cr, origin.x, origin.y);
  pango_cairo_show_layout(cr, layout_);
  cairo_restore(cr);
}

}  // namespace text_system
