// The photo pickers' "电脑图片": the desktop's own file chooser, limited to pictures.
#include <memory>

#include "platform/host/DesktopWindowImpl.h"

namespace {

// Carries one request from choosePictureFiles to responded. It lives on the heap because the
// chooser is still open when choosePictureFiles returns.
struct Choice {
  GtkFileChooserNative* chooser = nullptr;
  std::function<void(std::vector<std::string>)> done;
};

// Takes ownership of the Choice, so it may run only once per request. A response other than ACCEPT
// leaves paths empty and done still runs, so a cancel arrives as an empty list.
void responded(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Choice> choice(static_cast<Choice*>(data));
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The caller owns both the list and the names in it, hence a g_free per name besides
    // g_slist_free.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* it = files; it; it = it->next) {
      paths.emplace_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
  }
  // Drops the reference taken at creation; the parent window does not own a native chooser.
  g_object_unref(choice->chooser);
  if (choice->done) choice->done(std::move(paths));
}

}  // namespace

void DesktopWindow::Impl::choosePictureFiles(std::function<void(std::vector<std::string>)> done) {
  auto* choice = new Choice{gtk_file_chooser_native_new("选择图片", GTK_WINDOW(toplevel), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                        "选择", "取消"),
                            std::move(done)};
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(choice->chooser);
  gtk_file_chooser_set_select_multiple(chooser, TRUE);
  GtkFileFilter* pictures = gtk_file_filter_new();
  gtk_file_filter_set_name(pictures, "图片");
  for (const char* type : {"image/jpeg", "image/png", "image/gif"}) gtk_file_filter_add_mime_type(pictures, type);
  gtk_file_chooser_add_filter(chooser, pictures);
  g_signal_connect(choice->chooser, "response", G_CALLBACK(responded), choice);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(choice->chooser));
}
