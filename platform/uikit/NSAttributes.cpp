/*
 * Implements presence tests, removal, merging and comparison for a set of optional text
 * attributes. Each function names the attributes one by one, so a new one must be added to all of
 * them. Left out of the comparison, it would let NSAttributedString join runs that differ.
 */
#include "platform/uikit/NSAttributes.h"

bool NSAttributeDictionary::empty() const {
  // Tests whether values are present, not what they are: a kern of 0 or NSUnderlineStyleNone still
  // counts as set.
  return !font && !foregroundColor && !backgroundColor && !paragraphStyle && !kern && !underlineStyle &&
         !strikethroughStyle && !baselineOffset && !link && !attachment;
}

bool NSAttributeDictionary::has(NSAttributeKey key) const {
  switch (key) {
    case NSAttributeKey::Font: return font.has_value();
    case NSAttributeKey::ForegroundColor: return foregroundColor.has_value();
    case NSAttributeKey::BackgroundColor: return backgroundColor.has_value();
    case NSAttributeKey::ParagraphStyle: return paragraphStyle.has_value();
    case NSAttributeKey::Kern: return kern.has_value();
    case NSAttributeKey::UnderlineStyle: return underlineStyle.has_value();
    case NSAttributeKey::StrikethroughStyle: return strikethroughStyle.has_value();
    case NSAttributeKey::BaselineOffset: return baselineOffset.has_value();
    case NSAttributeKey::Link: return link.has_value();
    case NSAttributeKey::Attachment: return attachment != nullptr;
  }
  // Reached only for a value outside the enum.
  return false;
}

void NSAttributeDictionary::remove(NSAttributeKey key) {
  // Removing an attribute that is absent does nothing.
  switch (key) {
    case NSAttributeKey::Font: font.reset(); break;
    case NSAttributeKey::ForegroundColor: foregroundColor.reset(); break;
    case NSAttributeKey::BackgroundColor: backgroundColor.reset(); break;
    case NSAttributeKey::ParagraphStyle: paragraphStyle.reset(); break;
    case NSAttributeKey::Kern: kern.reset(); break;
    case NSAttributeKey::UnderlineStyle: underlineStyle.reset(); break;
    case NSAttributeKey::StrikethroughStyle: strikethroughStyle.reset(); break;
    case NSAttributeKey::BaselineOffset: baselineOffset.reset(); break;
    case NSAttributeKey::Link: link.reset(); break;
    case NSAttributeKey::Attachment: attachment.reset(); break;
  }
}

// Merging can't clear an attribute, since absent ones are skipped. To switch off an underline,
// `other` has to carry NSUnderlineStyleNone. An attachment is shared with `other`, not duplicated.
void NSAttributeDictionary::merge(const NSAttributeDictionary& other) {
  if (other.font) font = other.font;
  if (other.foregroundColor) foregroundColor = other.foregroundColor;
  if (other.backgroundColor) backgroundColor = other.backgroundColor;
  if (other.paragraphStyle) paragraphStyle = other.paragraphStyle;
  if (other.kern) kern = other.kern;
  if (other.underlineStyle) underlineStyle = other.underlineStyle;
  if (other.strikethroughStyle) strikethroughStyle = other.strikethroughStyle;
  if (other.baselineOffset) baselineOffset = other.baselineOffset;
  if (other.link) link = other.link;
  if (other.attachment) attachment = other.attachment;
}

bool NSAttributeDictionary::operator==(const NSAttributeDictionary& o) const {
  // Attachments are equal only when they are the same object, so two with the same picture stay in
  // separate runs. An absent value also differs from a set 0.
  return font == o.font && foregroundColor == o.foregroundColor && backgroundColor == o.backgroundColor &&
         paragraphStyle == o.paragraphStyle && kern == o.kern && underlineStyle == o.underlineStyle &&
         strikethroughStyle == o.strikethroughStyle && baselineOffset == o.baselineOffset && link == o.link &&
         attachment == o.attachment;
}
