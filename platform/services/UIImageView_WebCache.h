#pragma once

#include <memory>
#include <string>

#include "platform/services/ImageLoader.h"

class UIImage;
class UIImageView;

// Operations of the image view category of the image loader: show the placeholder at once, then the
// picture of the address when it arrives (from memory before the call returns). A new request for
// a view replaces its earlier one, so a reused cell never shows a picture it asked for before.
// A failed load keeps the placeholder. Main thread.
// The picture is decoded for the size the view draws it at: `drawnSize` (points) when given, else the
// view's own size, else (a view not laid out yet) the screen's, at the screen's pixels per point.
namespace UIImageView_WebCache {

void setImageWithURL(const std::shared_ptr<UIImageView>& view, const std::string& url,
                     const std::shared_ptr<UIImage>& placeholder,
                     ImageLoader::Completion completion = nullptr, const CGSize& drawnSize = CGSizeZero);
// The box of device pixels a view of that size (points; zero: the screen) is drawn in.
CGSize drawnPixels(const CGSize& points);
void cancelCurrentImageLoad(const UIImageView& view);
// The address the view last asked for; "" when none.
std::string imageURL(const UIImageView& view);

}  // namespace UIImageView_WebCache
