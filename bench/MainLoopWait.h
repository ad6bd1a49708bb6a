#pragma once

#include <glib.h>

#include <functional>

#include "platform/foundation/RunLoop.h"

// Waits in the main loop as the application does, woken only by the work it is handed (the run
// loop's own waits also wake every 10 ms for their time guard, which is not the application's cost).
inline bool waitOnMainLoop(const std::function<bool()>& done, unsigned guardSeconds) {
  bool late = false;
  const guint guard = g_timeout_add_seconds(guardSeconds, [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &late);
  while (!done() && !late) g_main_context_iteration(RunLoop::context(), TRUE);
  if (!late) g_source_remove(guard);
  return !late;
}
