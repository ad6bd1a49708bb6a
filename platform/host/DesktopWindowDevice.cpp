// The device's side that a desktop has no button for: the menu and its key bindings, and the
// desktop's notification service.
#include <gio/gio.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/device/CLLocationManager.h"
#include "platform/device/CMMotionManager.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/host/DesktopNotifications.h"
#include "platform/host/DesktopWindowImpl.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"

namespace {
// One text asked of the user in a small dialog; nothing when cancelled or empty.
std::string askText(GtkWidget* parent, const char* title, const char* label) {
  // The dialog is modal to `parent`, and the call that runs it does not return until the user
  // answers. The strings are pairs of button label and response, closed by the null.
  GtkWidget* dialog = gtk_dialog_new_with_buttons(title, GTK_WINDOW(parent), GTK_DIALOG_MODAL, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new(label));
  GtkWidget* entry = gtk_entry_new();
  // Return in the entry activates the dialog's default widget. Together with the default response
  // set above, this makes it the same as pressing OK.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 48);
  gtk_container_add(GTK_CONTAINER(area), entry);
  gtk_widget_show_all(dialog);
  std::string text;
  // The entry owns the text it returns, so it is copied into `text` before the dialog is
  // destroyed. Cancel, Escape and closing the dialog give other responses and leave `text` empty.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) text = gtk_entry_get_text(GTK_ENTRY(entry));
  gtk_widget_destroy(dialog);
  return text;
}

// Gives the chosen file's path, or "" when the dialog is cancelled or the choice has no local file
// name; the caller takes "" as nothing to do.
std::string chooseFile(GtkWidget* parent, const char* title) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title, GTK_WINDOW(parent), GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  std::string path;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // The file name is a fresh allocation that belongs to the caller, hence the copy and the
    // `g_free`.
    if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = chosen;
      g_free(chosen);
    }
  }
  gtk_widget_destroy(dialog);
  return path;
}

// One line of the device menu: its label with the mnemonic underscore, its key, and what it does.
// `action` is a plain function pointer, so the lambdas in the table cannot capture; they reach the
// window through the `Impl` they are given.
struct MenuEntry {
  const char* label;
  guint key;
  void (*action)(DesktopWindow::Impl&);
};

// Ctrl+Shift with a letter: free in pages and text fields alike.
const MenuEntry kDeviceMenu[] = {
    {"_Shake", GDK_KEY_Z, [](DesktopWindow::Impl& w) { w.owner->shake(); }},
    {"Take a Screens_hot", GDK_KEY_S, [](DesktopWindow::Impl& w) { w.owner->takeScreenshot(); }},
    {"_Memory Warning", GDK_KEY_M, [](DesktopWindow::Impl& w) { w.owner->memoryWarning(); }},
    {"_Rotate (Landscape / Portrait)", GDK_KEY_R, [](DesktopWindow::Impl& w) { w.owner->rotate(); }},
    // The proximity sensor: something near the screen (the phone at the ear) or not.
    {"Toggle _Near the Ear", GDK_KEY_N,
     [](DesktopWindow::Impl&) {
       UIDevice& device = UIDevice::currentDevice();
       device.setNearUser(!device.isNearUser());
     }},
    {"Open _URL…", GDK_KEY_O,
     [](DesktopWindow::Impl& w) {
       const std::string url = askText(w.toplevel, "Open URL", "An address of the application's scheme:");
       if (!url.empty()) w.owner->openURL(url);
     }},
    {"Deliver _Push Payload…", GDK_KEY_P,
     [](DesktopWindow::Impl& w) {
       const std::string path = chooseFile(w.toplevel, "Push payload (JSON)");
       if (path.empty()) return;
       std::ifstream in(path);
       std::stringstream text;
       text << in.rdbuf();
       // Only a JSON object goes on as a payload. A valid array or number is turned down like text
       // that does not parse, with a message on stderr.
       if (auto payload = Values::parseJSON(text.str()); payload && payload->is_object()) {
         w.owner->deliverPushPayload(*payload);
       } else {
         std::fprintf(stderr, "chengfan: %s is not a JSON object\n", path.c_str());
       }
     }},
    {"Shortcut _Item…", GDK_KEY_I,
     [](DesktopWindow::Impl& w) {
       const std::string type = askText(w.toplevel, "Shortcut item", "The shortcut item's type:");
       if (!type.empty()) w.owner->performShortcutItem(type);
     }},
    {"Simulate _Location…", GDK_KEY_L,
     [](DesktopWindow::Impl& w) {
       const std::string text =
           askText(w.toplevel, "Location", "Latitude, longitude (empty: the desktop's location service):");
       w.owner->simulateLocation(text);
     }},
};
}  // namespace

// Builds the menu bar from `kDeviceMenu` and packs it into `box`. `toplevel` must exist already,
// since the accelerator group is attached to it; that is what makes the keys work while the menu
// is closed.
void DesktopWindow::Impl::buildMenu(GtkWidget* box) {
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(toplevel), accelerators);
  menuBar = gtk_menu_bar_new();
  GtkWidget* device = gtk_menu_item_new_with_mnemonic("_Device");
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
  for (const MenuEntry& entry : kDeviceMenu) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(entry.label);
    gtk_widget_add_accelerator(item, "activate", accelerators, entry.key, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK),
                               GTK_ACCEL_VISIBLE);
    // The signal's user data is already taken by the `Impl`, so each item carries its own action
    // as object data and one handler serves the whole table.
    g_object_set_data(G_OBJECT(item), "action", reinterpret_cast<gpointer>(entry.action));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
                       auto action = reinterpret_cast<void (*)(DesktopWindow::Impl&)>(g_object_get_data(G_OBJECT(item), "action"));
                       // Out of the menu's own handling first: dialogs run loops of their own.
                       auto* self = static_cast<DesktopWindow::Impl*>(data);
                       // The action is captured by value, so the posted work does not need the
                       // menu item; `self` is a bare pointer and must still be alive when the work
                       // runs.
                       RunLoop::post([self, action] { action(*self); });
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(device), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(menuBar), device);
  gtk_box_pack_start(GTK_BOX(box), menuBar, FALSE, FALSE, 0);
  // The window and the menu hold references of their own, so the one from creation is given up
  // here.
  g_object_unref(accelerators);
}

// A shake as the device's sensors give it: the motion event, and a few readings of a hand moving
// the phone hard to and fro (well over 3 g), which the application's own rules measure.
void DesktopWindow::shake() {
  // The motion event goes first, then three readings whose signs alternate. The first has a length
  // of sqrt(2.6² + 2.4² + 1.2²), about 3.7 g, and the other two are close to it.
  UIApplication::sharedApplication().shake();
  for (const CMAcceleration& reading : {CMAcceleration{2.6, -2.4, 1.2}, CMAcceleration{-2.8, 2.2, -0.9},
                                        CMAcceleration{2.4, -2.6, 1.1}}) {
    CMMotionManager::deliverAcceleration(reading);
  }
}

bool DesktopWindow::simulateLocation(const std::string& text) {
  if (text.empty()) {
    CLLocationManager::setSource(nullptr);
    return true;
  }
  CLLocation location;
  char rest = 0;
  // Exactly two conversions must succeed. "31.2, 121.5" gives 2; "31.2" gives 1; "31.2, 121.5 x"
  // gives 3, because `rest` catches the stray character. The space before `%c` lets trailing
  // blanks pass. The range checks run only once both numbers have been read.
  if (std::sscanf(text.c_str(), " %lf , %lf %c", &location.coordinate.latitude, &location.coordinate.longitude,
                  &rest) != 2 ||
      std::abs(location.coordinate.latitude) > 90 || std::abs(location.coordinate.longitude) > 180) {
    std::fprintf(stderr, "chengfan: \"%s\" is no latitude, longitude\n", text.c_str());
    return false;
  }
  location.horizontalAccuracy = 10;
  auto source = std::make_shared<CLSimulatedLocationSource>();
  source->setStandingLocation(location);
  // The source is replaced only here, after all checks, so refused text leaves the earlier one in
  // place.
  CLLocationManager::setSource(source);
  return true;
}

// Counts every vibration asked for, even one that is not shown because there is no window or a
// shake is already running.
void DesktopWindow::Impl::showVibration() {
  ++vibrationsShown;
  if (!toplevel || vibrationTimer) return;  // a shake under way goes on
  // The rest position is read only when no shake is running; read in the middle of one, it would
  // take a displaced position as the place to return to.
  gtk_window_get_position(GTK_WINDOW(toplevel), &restX, &restY);
  vibrationStep = 0;
  // The desktop's own animation, in real time: the application's clock does not drive the window.
  vibrationTimer = g_timeout_add(
      35,
      [](gpointer data) -> gboolean {
        auto* window = static_cast<DesktopWindow::Impl*>(data);
        // One offset from the rest position per 35 ms tick, seven in all, so the shake lasts about
        // a quarter of a second. The last must stay 0: it puts the window back at `restX`.
        static constexpr int kOffsets[] = {8, -8, 6, -6, 3, -3, 0};
        const int step = window->vibrationStep++;
        gtk_window_move(GTK_WINDOW(window->toplevel), window->restX + kOffsets[step], window->restY);
        if (step + 1 < static_cast<int>(std::size(kOffsets))) return G_SOURCE_CONTINUE;
        // Returning `G_SOURCE_REMOVE` destroys the timer, so its id is cleared with it. A leftover
        // id would make `showVibration` take the shake as still under way and skip all later ones.
        window->vibrationTimer = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}
void DesktopWindow::takeScreenshot() { UIApplication::sharedApplication().userDidTakeScreenshot(); }
void DesktopWindow::memoryWarning() { UIApplication::sharedApplication().receiveMemoryWarning(); }

void DesktopWindow::rotate() {
  UIDevice& device = UIDevice::currentDevice();
  // Any orientation other than the two landscapes counts as portrait here, so it turns to
  // landscape left; either landscape turns back to portrait.
  const bool portrait = device.orientation() != UIDeviceOrientationLandscapeLeft &&
                        device.orientation() != UIDeviceOrientationLandscapeRight;
  device.setOrientation(portrait ? UIDeviceOrientationLandscapeLeft : UIDeviceOrientationPortrait);
}

void DesktopWindow::openURL(const std::string& url) {
  UIApplication::sharedApplication().openURLFromApplication(url, "");
}

void DesktopWindow::deliverPushPayload(const Value& payload) {
  UIApplication::sharedApplication().receiveRemoteNotification(payload);
}

void DesktopWindow::performShortcutItem(const std::string& type) {
  // The menu supplies only a type, so it fills the item's first two fields alike.
  UIApplication::sharedApplication().performActionForShortcutItem(UIApplicationShortcutItem{type, type, nullptr});
}

void DesktopWindow::Impl::showLocalNotification(const UILocalNotification& notification) {
  ++notificationsShown;
  if (!notifications) {
    // Created at the first notification and kept for the later ones. The callback hands a
    // notification the user opens back to the application.
    notifications = std::make_unique<DesktopNotifications>("Chengfan", [](const UILocalNotification& opened) {
      UIApplication::sharedApplication().openLocalNotification(opened);
    });
  }
  notifications->show(options.title, notification);
}

// The title is rebuilt from `options.title` each time, so counts do not pile up: 3 gives "Chengfan
// (3)" with the default title, and zero or less gives the plain title again.
void DesktopWindow::Impl::showBadge(long number) {
  // A desktop has no icon badge: the title carries it.
  const std::string title = number > 0 ? options.title + " (" + std::to_string(number) + ")" : options.title;
  gtk_window_set_title(GTK_WINDOW(toplevel), title.c_str());
}

// Takes the bare scheme, "https" and not "https:". The lookup returns a reference, which is
// released because only its existence matters.
bool DesktopWindow::Impl::desktopHandles(const std::string& scheme) {
  GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.c_str());
  if (!app) return false;
  g_object_unref(app);
  return true;
}

bool DesktopWindow::Impl::openOnDesktop(const std::string& url) {
  // Null when the text has no valid scheme. `name` is then empty, the lookup is skipped and the
  // user gets the alert below.
  char* scheme = g_uri_parse_scheme(url.c_str());
  const std::string name = scheme ? scheme : "";
  g_free(scheme);
  GAppInfo* app = name.empty() ? nullptr : g_app_info_get_default_for_uri_scheme(name.c_str());
  bool opened = false;
  if (app) {
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
    // GIO takes a list of addresses; this is a list of one on the stack, so there is nothing to
    // free. It borrows the text of `url` for the length of the call.
    GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    opened = g_app_info_launch_uris(app, &uris, G_APP_LAUNCH_CONTEXT(context), &error);
    if (!opened) {
      // The message names only the scheme, not the whole address. It is printed before `app` is
      // released, since the application's name belongs to `app`.
      std::fprintf(stderr, "desktop: %s could not open a \"%s:\" address: %s\n", g_app_info_get_name(app), name.c_str(),
                   error ? error->message : "");
    }
    if (error) g_error_free(error);
    g_object_unref(context);
    g_object_unref(app);
  }
  // Never a silent tap: the user hears that this desktop has nothing for the address.
  if (!opened) UIAlertView::create(kCannotOpenTitle, cannotOpenMessage(url), {}, "确定")->show();
  return opened;
}

std::string DesktopWindow::Impl::cannotOpenMessage(const std::string& url) {
  constexpr glong kShown = 60;
  std::string shown = url;
  // The length is counted in characters, not bytes, and the GLib calls that count need valid
  // UTF-8, so the validation comes first. Invalid text is left uncut.
  if (g_utf8_validate(url.c_str(), static_cast<gssize>(url.size()), nullptr) &&
      g_utf8_strlen(url.c_str(), -1) > kShown) {
    // Safe to step to because the text is known to be longer than `kShown` characters. The cut
    // falls between characters: an address of 70 keeps its first 60 and gains the ellipsis.
    const char* end = g_utf8_offset_to_pointer(url.c_str(), kShown);
    shown.assign(url.c_str(), static_cast<std::size_t>(end - url.c_str()));
    shown += "…";
  }
  char* scheme = g_uri_parse_scheme(url.c_str());
  std::string name = scheme ? scheme : "";
  g_free(scheme);
  // Schemes are case-insensitive, so "HTTPS" must match too. The ASCII conversion does not depend
  // on the locale.
  for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
  if (name == "http" || name == "https") return "这台电脑上没有能打开网页的浏览器：" + shown;
  return "这台电脑上没有能打开“" + shown + "”的应用";
}
