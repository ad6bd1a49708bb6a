// The start-up benchmark's floor: a bare GTK window of the application's screen size with a web-engine
// context, reporting when its first frame is painted the way the application does (a "screen <ns>" line on
// the monotonic clock to the descriptor CHENGFAN_FIRST_FRAME_FD names). Runs until killed.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
int reportFd = -1;

gboolean painted(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (reportFd < 0) return FALSE;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[64];
  const int n = std::snprintf(line, sizeof line, "screen %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  if (::write(reportFd, line, static_cast<size_t>(n)) < 0) std::perror("bare-window");
  ::close(reportFd);
  reportFd = -1;
  return FALSE;
}
}  // namespace

int main(int argc, char** argv) {
  if (const char* fd = std::getenv("CHENGFAN_FIRST_FRAME_FD")) reportFd = std::atoi(fd);
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, 375, 812);
  gtk_container_add(GTK_CONTAINER(window), area);
  g_signal_connect(area, "draw", G_CALLBACK(painted), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
