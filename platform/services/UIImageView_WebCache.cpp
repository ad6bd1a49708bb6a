/*
 * Connects image views to the shared loader and remembers the current request of each view in a
 * table keyed by the view's address. Starting a load cancels the view's previous one, shows the
 * placeholder, enters the new request and then calls the loader. The mutex guards the table and is
 * not held during the loader call, because a completion may run inside that call and use these
 * functions again.
 */
#include "platform/services/UIImageView_WebCache.h"

#include <map>
#include <mutex>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScreen.h"

namespace {

// `view` only tells whether the view still exists, without keeping it alive; `operation` stays
// null until the loader has returned.
struct Request {
  std::weak_ptr<UIImageView> view;
  std::shared_ptr<ImageLoader::Operation> operation;
  std::string url;
};

std::mutex& tableMutex() {
  static std::mutex mutex;
  return mutex;
}

// The request of each view, by identity; entries of views that have gone are dropped on the way.
std::map<const UIImageView*, Request>& requests() {
  static std::map<const UIImageView*, Request> table;
  return table;
}

// Expects the caller to hold the table mutex. It also removes an entry left by a destroyed view
// before its address is used for a new one.
void dropGoneViews() {
  auto& table = requests();
  for (auto it = table.begin(); it != table.end();) {
    it = it->second.view.expired() ? table.erase(it) : std::next(it);
  }
}

}  // namespace

namespace UIImageView_WebCache {

// Both sides must be positive; a size of 100 × 0 falls back to the screen as a whole.
CGSize drawnPixels(const CGSize& points) {
  const UIScreen& screen = UIScreen::mainScreen();
  return screen.pixelsOfPoints(points.width > 0 && points.height > 0 ? points : screen.bounds().size);
}

void setImageWithURL(const std::shared_ptr<UIImageView>& view, const std::string& url,
                     const std::shared_ptr<UIImage>& placeholder, ImageLoader::Completion completion,
                     const CGSize& drawnSize) {
  if (!view) return;
  const CGSize pixels =
      drawnPixels(drawnSize.width > 0 && drawnSize.height > 0 ? drawnSize : view->bounds().size);
  // Has to come before the locked block below, since it takes the same mutex itself.
  cancelCurrentImageLoad(*view);
  view->setImage(placeholder);
  {
    std::lock_guard lock(tableMutex());
    dropGoneViews();
    // Entered before the load starts, so that imageURL() already answers correctly in a completion
    // that runs during the call.
    requests()[view.get()] = Request{view, nullptr, url};
  }
  std::weak_ptr<UIImageView> weak = view;
  auto operation = ImageLoader::sharedLoader().loadImageWithURL(
      url,
      [weak, completion = std::move(completion)](const std::shared_ptr<UIImage>& image,
                                                 const std::optional<NSError>& error, ImageCacheType type,
                                                 const std::string& address) {
        auto target = weak.lock();
        // When the view has gone, the caller's completion is not called either.
        if (!target) return;
        if (image) target->setImage(image);
        if (completion) completion(image, error, type, address);
      },
      pixels);
  // Kept so the next request for this view can cancel it (a memory hit has finished already).
  std::lock_guard lock(tableMutex());
  auto it = requests().find(view.get());
  // The completion may have started another request for this view meanwhile. An entry that already
  // has an operation belongs to that one and is left alone.
  if (it != requests().end() && !it->second.operation) it->second.operation = operation;
}

void cancelCurrentImageLoad(const UIImageView& view) {
  std::lock_guard lock(tableMutex());
  auto it = requests().find(&view);
  if (it == requests().end()) return;
  if (it->second.operation) it->second.operation->cancel();
  // With the entry gone, imageURL() gives "" until the next request.
  requests().erase(it);
}

std::string imageURL(const UIImageView& view) {
  std::lock_guard lock(tableMutex());
  const auto it = requests().find(&view);
  return it == requests().end() ? std::string() : it->second.url;
}

}  // namespace UIImageView_WebCache
