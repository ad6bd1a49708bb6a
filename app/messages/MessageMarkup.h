#pragma once

#include <string>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"

// The simple markup of message texts: <a href="…">links</a>, <b>/<strong> bold, <br> and <p>
// breaks, the common entities; other tags are dropped. Bare http(s) addresses become links too.
namespace MessageMarkup {

NSAttributedString attributedText(const std::string& markup, const UIFont& font, const UIColor& color);

}  // namespace MessageMarkup
