#pragma once

#include <string>

// Where a scanned text opens, decided without the screens so that any text can be tried.
namespace ScanRoute {

enum Kind { kDownloadPage, kWebPage, kText };

// The product's download page in its own container, any other valid web address as a page, and
// everything else shown as text.
Kind classify(const std::string& text);

}  // namespace ScanRoute
