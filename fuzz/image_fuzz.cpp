// Pictures from pages, chats and servers, handed to the system loaders under the size limit.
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
  return 0;
}
