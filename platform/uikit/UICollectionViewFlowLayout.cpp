/*
 * Computes the frames of a collection's cells, headers and footers in one pass and then answers
 * lookups from the stored result. prepareLayout walks the sections with a running cursor along the
 * scrolling axis, breaks the items of a section into lines, spreads them and keeps the attributes
 * in sections_ and the total in contentSize_. The const queries read just these stored values, so
 * they reflect the last prepareLayout, not later changes to the properties.
 */
#include "platform/uikit/UICollectionViewFlowLayout.h"

#include <algorithm>

#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UICollectionViewDelegateFlowLayout.h"

namespace {
// The layout runs along the main axis (across a line) and the cross axis (from line to line);
// horizontal scrolling swaps them.
struct Axes {
  bool horizontal;
  CGFloat main(const CGSize& s) const { return horizontal ? s.height : s.width; }
  CGFloat cross(const CGSize& s) const { return horizontal ? s.width : s.height; }
  // Turns main and cross positions back into x and y, so the code below serves both directions:
  // with horizontal scrolling, main 10 and cross 200 become x 200, y 10.
  CGRect rect(CGFloat mainPos, CGFloat crossPos, CGFloat mainLen, CGFloat crossLen) const {
    return horizontal ? CGRectMake(crossPos, mainPos, crossLen, mainLen)
                      : CGRectMake(mainPos, crossPos, mainLen, crossLen);
  }
};
}  // namespace

void UICollectionViewFlowLayout::prepareLayout() {
  // Old results go first, so a layout without a collection ends up empty with a zero content size.
  sections_.clear();
  contentSize_ = CGSizeZero;
  auto view = collectionView();
  if (!view) return;
  // Null when there is no delegate or it doesn't implement the flow questions; the measures then
  // come from the properties.
  auto* flow = dynamic_cast<UICollectionViewDelegateFlowLayout*>(view->delegate().get());
  const Axes ax{scrollDirection_ == UICollectionViewScrollDirectionHorizontal};
  const UIEdgeInsets ci = view->contentInset();
  const CGSize bounds = view->bounds().size;
  // The room across a line: the bounds less the content insets along the main axis.
  const CGFloat extent =
      ax.horizontal ? bounds.height - ci.top - ci.bottom : bounds.width - ci.left - ci.right;
  CGFloat cursor = 0;  // along the cross (scrolling) axis

  const NSInteger sectionCount = view->numberOfSections();
  for (NSInteger s = 0; s < sectionCount; ++s) {
    Section section;
    UIEdgeInsets inset = flow ? flow->insetForSectionAtIndex(*view, *this, s) : UIEdgeInsets{-1, -1, -1, -1};
    if (inset.top < 0 || inset.left < 0 || inset.bottom < 0 || inset.right < 0) inset = sectionInset_;
    CGFloat lineSpacing = flow ? flow->minimumLineSpacingForSectionAtIndex(*view, *this, s) : -1;
    if (lineSpacing < 0) lineSpacing = minimumLineSpacing_;
    CGFloat interSpacing = flow ? flow->minimumInteritemSpacingForSectionAtIndex(*view, *this, s) : -1;
    if (interSpacing < 0) interSpacing = minimumInteritemSpacing_;
    CGSize header = flow ? flow->referenceSizeForHeaderInSection(*view, *this, s) : CGSize{-1, -1};
    if (header.width < 0 || header.height < 0) header = headerReferenceSize_;
    CGSize footer = flow ? flow->referenceSizeForFooterInSection(*view, *this, s) : CGSize{-1, -1};
    if (footer.width < 0 || footer.height < 0) footer = footerReferenceSize_;

    // The header starts at main position 0 and spans the full extent; the section inset is applied
    // after it and so surrounds the items alone.
    if (ax.cross(header) > 0) {
      auto a = UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(
          UICollectionElementKindSectionHeader, NSIndexPath(s, 0));
      a.setFrame(ax.rect(0, cursor, extent, ax.cross(header)));
      section.header = a;
      cursor += ax.cross(header);
    }
    const CGFloat leadInset = ax.horizontal ? inset.top : inset.left;
    const CGFloat trailInset = ax.horizontal ? inset.bottom : inset.right;
    cursor += ax.horizontal ? inset.left : inset.top;
    // With an extent of 320 and insets of 10 on both sides, 300 remains; insets wider than the
    // extent give 0 rather than a negative room.
    const CGFloat avail = std::max<CGFloat>(0, extent - leadInset - trailInset);

    const NSInteger count = view->numberOfItemsInSection(s);
    std::vector<CGSize> sizes;
    for (NSInteger i = 0; i < count; ++i) {
      CGSize size = flow ? flow->sizeForItemAtIndexPath(*view, *this, NSIndexPath(s, i)) : CGSize{-1, -1};
      if (size.width < 0 || size.height < 0) size = itemSize_;
      sizes.push_back(size);
    }
    // Break the items into lines.
    std::vector<std::pair<NSInteger, NSInteger>> lines;  // [first, end)
    // The first item is taken without a check, so one wider than avail gets its own line and the
    // loop still advances. With avail 300, items 90 wide and spacing 10, the sums run 90, 190,
    // 290; a fourth item would need 390, so the line holds three.
    for (NSInteger i = 0; i < count;) {
      NSInteger end = i + 1;
      CGFloat used = ax.main(sizes[i]);
      // The 1e-9 absorbs rounding, so that items which exactly fill the line aren't pushed to the
      // next.
      while (end < count && used + interSpacing + ax.main(sizes[end]) <= avail + 1e-9) {
        used += interSpacing + ax.main(sizes[end]);
        ++end;
      }
      lines.push_back({i, end});
      i = end;
    }
    std::optional<CGFloat> fullLineSpacing;
    for (std::size_t li = 0; li < lines.size(); ++li) {
      const auto [first, end] = lines[li];
      const NSInteger n = end - first;
      CGFloat used = 0, lineCross = 0;
      for (NSInteger i = first; i < end; ++i) {
        used += ax.main(sizes[i]);
        lineCross = std::max(lineCross, ax.cross(sizes[i]));
      }
      const bool last = li + 1 == lines.size();
      CGFloat spacing = interSpacing;
      CGFloat position = leadInset;
      if (n == 1 && lines.size() == 1) {
        // With avail 300 and a width of 90 the item moves in by 105; one wider than avail gets a
        // negative shift and overhangs equally on both sides.
        position += (avail - used) / 2;  // a lone item is centred
      } else if (n > 1 && !last) {
        // This reduces to (avail - used) / (n - 1), the free room shared among the gaps: three
        // items of 90 in 300 leave 30, so 15 per gap. The n > 1 test keeps the divisor from being
        // zero.
        spacing = interSpacing +
                  (avail - used - interSpacing * static_cast<CGFloat>(n - 1)) / static_cast<CGFloat>(n - 1);
        fullLineSpacing = spacing;
      } else if (last && fullLineSpacing) {
        // The value comes from the nearest earlier line with several items; if there is none,
        // interSpacing stays.
        spacing = *fullLineSpacing;  // the short last line keeps the columns of the lines above
      }
      for (NSInteger i = first; i < end; ++i) {
        auto a = UICollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(NSIndexPath(s, i));
        // Items shorter than their line sit in its middle.
        const CGFloat crossPos = cursor + (lineCross - ax.cross(sizes[i])) / 2;
        a.setFrame(ax.rect(position, crossPos, ax.main(sizes[i]), ax.cross(sizes[i])));
        // Pushed in item order, which lets layoutAttributesForItemAtIndexPath use the item number
        // as the index.
        section.items.push_back(a);
        position += ax.main(sizes[i]) + spacing;
      }
      // Line spacing belongs between lines; after the last one the trailing inset follows
      // directly.
      cursor += lineCross + (last ? 0 : lineSpacing);
    }
    cursor += ax.horizontal ? inset.right : inset.bottom;
    if (ax.cross(footer) > 0) {
      auto a = UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(
          UICollectionElementKindSectionFooter, NSIndexPath(s, 0));
      a.setFrame(ax.rect(0, cursor, extent, ax.cross(footer)));
      section.footer = a;
      cursor += ax.cross(footer);
    }
    // A section without items is stored too, keeping positions in sections_ equal to section
    // numbers.
    sections_.push_back(std::move(section));
  }
  contentSize_ = ax.horizontal ? CGSizeMake(cursor, extent) : CGSizeMake(extent, cursor);
}

// Tests the stored frames one by one and returns copies, section by section: header, items,
// footer.
std::vector<UICollectionViewLayoutAttributes> UICollectionViewFlowLayout::layoutAttributesForElementsInRect(
    const CGRect& rect) const {
  std::vector<UICollectionViewLayoutAttributes> out;
  for (const auto& s : sections_) {
    if (s.header && CGRectIntersectsRect(s.header->frame(), rect)) out.push_back(*s.header);
    for (const auto& a : s.items) {
      if (CGRectIntersectsRect(a.frame(), rect)) out.push_back(a);
    }
    if (s.footer && CGRectIntersectsRect(s.footer->frame(), rect)) out.push_back(*s.footer);
  }
  return out;
}

std::optional<UICollectionViewLayoutAttributes>
UICollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(const NSIndexPath& ip) const {
  // Paths out of range, and any path before the first prepareLayout, give nullopt instead of
  // indexing past the vector.
  if (ip.section() < 0 || ip.section() >= static_cast<NSInteger>(sections_.size())) return std::nullopt;
  const auto& items = sections_[ip.section()].items;
  if (ip.item() < 0 || ip.item() >= static_cast<NSInteger>(items.size())) return std::nullopt;
  return items[ip.item()];
}

// The item part of the path is ignored, since a section has at most one header and one footer. A
// section laid out without the requested view gives nullopt, as does any other kind.
std::optional<UICollectionViewLayoutAttributes>
UICollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                       const NSIndexPath& ip) const {
  if (ip.section() < 0 || ip.section() >= static_cast<NSInteger>(sections_.size())) return std::nullopt;
  const auto& s = sections_[ip.section()];
  if (kind == UICollectionElementKindSectionHeader) return s.header;
  if (kind == UICollectionElementKindSectionFooter) return s.footer;
  return std::nullopt;
}
