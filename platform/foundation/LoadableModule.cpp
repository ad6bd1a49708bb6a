/*
 * Picks the folder to load a module from, testing for the module file only beside the executable.
 */
#include "platform/foundation/LoadableModule.h"

#include <gmodule.h>

#include "ChengfanPaths.h"

namespace LoadableModule {

std::string folder(const std::string& name) {
  const char* configured = g_getenv("CHENGFAN_MODULE_DIR");
  // An empty variable counts as unset.
  if (configured && *configured) return configured;
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  if (!self) return CHENGFAN_MODULE_BUILD_DIR;
  gchar* beside = g_path_get_dirname(self);
  // Copies the text, so both GLib buffers can be freed before it is used.
  std::string out = beside;
  g_free(beside);
  g_free(self);
  gchar* path = g_module_build_path(out.c_str(), name.c_str());
  const bool there = g_file_test(path, G_FILE_TEST_EXISTS);
  g_free(path);
  return there ? out : CHENGFAN_MODULE_BUILD_DIR;
}

}  // namespace LoadableModule
