// Pictures from pages, chats and servers, handed to the system loaders under the size limit, whole
// and for the size they are drawn at.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "fuzz/FuzzInput.h"
#include "platform/uikit/PixbufLoading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Data bytes = fuzz::bytes(data, size);
  (void)image_codec::gifFrameCount(bytes);
  if (GdkPixbufLoader* loader = image_codec::loadPicture(bytes)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
      const auto pixels = static_cast<unsigned long long>(gdk_pixbuf_get_width(pixbuf)) *
                          static_cast<unsigned long long>(gdk_pixbuf_get_height(pixbuf));
      if (pixels > image_codec::kMaxPixels) __builtin_trap();
    }
    g_object_unref(loader);
  }
  // Drawn in a row's box, a picture is decoded at no more than the size drawn.
  std::pair<int, int> drawn{0, 0};
  const image_codec::SizeForPicture sizeFor = [&drawn](int width, int height) {
    drawn = image_codec::drawnSize(width, height, 240, 240);
    return drawn;
  };
  if (GdkPixbufLoader* loader = image_codec::loadPicture(bytes, image_codec::kMaxPixels, sizeFor)) {
    GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf && drawn.first > 0 && animation && gdk_pixbuf_animation_is_static_image(animation) &&
        (gdk_pixbuf_get_width(pixbuf) > drawn.first || gdk_pixbuf_get_height(pixbuf) > drawn.second)) {
      __builtin_trap();
    }
    g_object_unref(loader);
  }
  return 0;
}
