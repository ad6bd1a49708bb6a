/*
 * Sends banners to the desktop's notification service over D-Bus and hands a click on one back to
 * the owner. show() parks the banner in the shared State; the first call also starts the search,
 * which connects to the bus, subscribes to the service's signals, asks whether the service runs or
 * can be started, and settles on There or Absent. sendWaiting passes the parked banner on when no
 * other is in flight, and the reply calls it again. The reply's id is kept with the notification,
 * so onSignal can match a later click. Callbacks hold weak references, so a late answer finds no
 * State and just cleans up.
 */
#include "platform/host/DesktopNotifications.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <deque>
#include <optional>
#include <utility>

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// The themed sound of an arrived instant message: the application ships no sound of its own, so
// every asked sound, "default" included, is this one.
constexpr const char* kMessageSound = "message-new-instant";
// Banners whose click can still arrive; the desktop closes older ones long before this many more.
constexpr std::size_t kKeptBanners = 32;

// The session bus as the desktop gives it, never one launched for us (GIO's own lookup would start
// dbus-launch where there is none, a process for every try).
std::string sessionBusAddress() {
  // A variable that is set but empty counts as missing, here and for the next one.
  if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    // The path must be a socket; a missing entry or an ordinary file falls through to the empty
    // address.
    if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      // Some characters have a meaning of their own in a D-Bus address, so the path is escaped:
      // /run/user/1000 gives unix:path=/run/user/1000/bus.
      gchar* escaped = g_dbus_address_escape_value(socket.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  // lookForService takes the empty address as "no bus" and settles on Absent without connecting.
  return {};
}
}  // namespace

struct DesktopNotifications::State {
  std::string applicationName;
  Opened opened;
  // Goes from Unknown to Looking at the first banner, then to There or Absent, and does not change
  // again.
  Service service = Service::Unknown;
  GCancellable* cancellable = g_cancellable_new();
  GDBusConnection* connection = nullptr;
  // Subscription ids; 0 means not subscribed, which forget checks.
  guint actionSignal = 0;
  guint closedSignal = 0;
  struct Banner {
    std::string summary;
    UILocalNotification notification;
  };
  std::optional<Banner> waiting;
  // True from the Notify call until its reply or error; it is what keeps sendWaiting to one call
  // at a time.
  bool onItsWay = false;
  // Shown banners by the service's id, oldest first.
  std::deque<std::pair<guint32, UILocalNotification>> shown;
  unsigned long sent = 0;
  unsigned long answered = 0;
};

namespace {
using State = DesktopNotifications::State;
using Service = DesktopNotifications::Service;
using Weak = std::weak_ptr<State>;

// Every asynchronous answer carries a weak reference: the window may be gone when it comes.
gpointer hold(const std::shared_ptr<State>& state) { return new Weak(state); }
// Frees the reference made by hold, so each answer must call it exactly once, even when the answer
// itself is of no use. Gives null when the owner is gone.
std::shared_ptr<State> take(gpointer data) {
  std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
  return weak->lock();
}

// Can run twice, from noService and again from the destructor; the cleared connection makes the
// second run do nothing. Unsubscribing also lets go of the weak references the subscriptions own.
void forget(State& s) {
  if (!s.connection) return;
  if (s.actionSignal) g_dbus_connection_signal_unsubscribe(s.connection, s.actionSignal);
  if (s.closedSignal) g_dbus_connection_signal_unsubscribe(s.connection, s.closedSignal);
  s.actionSignal = s.closedSignal = 0;
  g_dbus_connection_close(s.connection, nullptr, nullptr, nullptr);
  g_object_unref(s.connection);
  s.connection = nullptr;
}

// Final: show returns at once from here on, so a banner still waiting could not be sent and is
// dropped.
void noService(State& s) {
  s.service = Service::Absent;
  s.waiting.reset();
  forget(s);
}

// Called for a new banner, when the service is found and after each answer; whichever comes last
// of the conditions below sets the banner going.
void sendWaiting(const std::shared_ptr<State>& s) {
  if (s->service != Service::There || s->onItsWay || !s->waiting) return;
  State::Banner banner = std::move(*s->waiting);
  s->waiting.reset();
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // A click on the banner opens it in the application (a chat's is routed to the chat).
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "打开");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Many desktops play nothing unless asked: a notification with a sound names the themed one.
  if (!banner.notification.soundName.empty()) {
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(kMessageSound));
  }
  // The 0 replaces no earlier banner, the empty text names no icon and -1 leaves the time on
  // screen to the service. The strings are copied into the variant here, before the notification
  // is moved away below.
  GVariant* arguments =
      g_variant_new("(susssasa{sv}i)", s->applicationName.c_str(), 0u, "", banner.summary.c_str(),
                    banner.notification.alertBody.c_str(), &actions, &hints, -1);
  s->onItsWay = true;
  ++s->sent;
  auto* pending = new std::pair<Weak, UILocalNotification>(s, std::move(banner.notification));
  g_dbus_connection_call(
      s->connection, kService, kPath, kService, "Notify", arguments, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      -1, s->cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Frees the pair on every path, also when the call was cancelled because the owner went.
        std::unique_ptr<std::pair<Weak, UILocalNotification>> sent(static_cast<std::pair<Weak, UILocalNotification>*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        auto s = sent->first.lock();
        if (s) {
          // Failure frees the way and counts as answered just as success does; without that, one
          // error would hold back all later banners.
          s->onItsWay = false;
          ++s->answered;
          if (reply) {
            guint32 id = 0;
            g_variant_get(reply, "(u)", &id);
            s->shown.emplace_back(id, std::move(sent->second));
            // The 33rd banner pushes out the oldest, and a click on that one no longer finds a
            // match.
            if (s->shown.size() > kKeptBanners) s->shown.pop_front();
          }
          // A service that failed this one may take the next (it restarts on demand).
          sendWaiting(s);
        }
        if (reply) g_variant_unref(reply);
        if (error) g_error_free(error);
      },
      pending);
}

void serviceFound(const std::shared_ptr<State>& s, bool there) {
  if (!there) {
    noService(*s);
    return;
  }
  s->service = Service::There;
  sendWaiting(s);
}

void onSignal(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* signal,
              GVariant* parameters, gpointer data) {
  // The weak reference belongs to the subscription and serves many signals, so it is locked here
  // but not freed as take would do.
  auto s = static_cast<Weak*>(data)->lock();
  if (!s) return;
  guint32 id = 0;
  const gchar* action = "";
  // The types are checked before unpacking, because g_variant_get needs a format that fits the
  // value. The action text is borrowed from the parameters.
  if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    g_variant_get(parameters, "(u&s)", &id, &action);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    // The reason for closing is skipped and action stays empty, so the banner is forgotten without
    // opening anything.
    g_variant_get(parameters, "(uu)", &id, nullptr);
  } else {
    return;
  }
  for (auto it = s->shown.begin(); it != s->shown.end(); ++it) {
    if (it->first != id) continue;
    // Moved out before the entry is erased, so the handler gets a live notification; the closing
    // signal that follows finds no entry and does nothing.
    const UILocalNotification notification = std::move(it->second);
    s->shown.erase(it);
    if (g_strcmp0(action, "default") == 0) {
      g_dbus_connection_call(connection, kService, kPath, kService, "CloseNotification", g_variant_new("(u)", id),
                             nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
      if (s->opened) s->opened(notification);
    }
    return;
  }
}

void askWhetherThere(const std::shared_ptr<State>& s) {
  // Running, or started by the bus when first called (activatable).
  g_dbus_connection_call(
      s->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, s->cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        auto s = take(data);
        gboolean owned = FALSE;
        if (reply) {
          g_variant_get(reply, "(b)", &owned);
          g_variant_unref(reply);
        }
        if (!s) return;
        // A failed question leaves owned FALSE and so counts as no service. Just the clear answer
        // "not running" leads on to the question whether the bus can start it.
        if (!reply || owned) {
          serviceFound(s, owned);
          return;
        }
        g_dbus_connection_call(
            s->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, s->cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
              auto s = take(data);
              bool activatable = false;
              if (reply) {
                GVariantIter* names = nullptr;
                const gchar* name = nullptr;
                g_variant_get(reply, "(as)", &names);
                while (g_variant_iter_loop(names, "&s", &name)) activatable = activatable || g_strcmp0(name, kService) == 0;
                g_variant_iter_free(names);
                g_variant_unref(reply);
              }
              if (s) serviceFound(s, activatable);
            },
            hold(s));
      },
      hold(s));
}

void lookForService(const std::shared_ptr<State>& s) {
  s->service = Service::Looking;
  const std::string address = sessionBusAddress();
  if (address.empty()) {
    noService(*s);
    return;
  }
  // A private connection, not GIO's shared one, so forget may close it without disturbing other
  // users of the bus.
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, s->cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, nullptr);
        auto s = take(data);
        if (!s) {
          // The connection came up just as the owner went; nobody else holds it, so it is closed
          // here.
          if (connection) {
            g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
            g_object_unref(connection);
          }
          return;
        }
        if (!connection) {
          noService(*s);
          return;
        }
        s->connection = connection;
        // Losing the bus must not end the process.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        // Each subscription gets a weak reference of its own, deleted when it is unsubscribed.
        // Both are in place before a banner can be sent, so no early click is missed.
        const auto subscribe = [&](const char* signal) {
          return g_dbus_connection_signal_subscribe(connection, kService, kService, signal, kPath, nullptr,
                                                    G_DBUS_SIGNAL_FLAGS_NONE, onSignal, hold(s),
                                                    [](gpointer data) { delete static_cast<Weak*>(data); });
        };
        s->actionSignal = subscribe("ActionInvoked");
        s->closedSignal = subscribe("NotificationClosed");
        askWhetherThere(s);
      },
      hold(s));
}
}  // namespace

DesktopNotifications::DesktopNotifications(std::string applicationName, Opened opened)
    : state_(std::make_shared<State>()) {
  state_->applicationName = std::move(applicationName);
  state_->opened = std::move(opened);
}

DesktopNotifications::~DesktopNotifications() {
  // Cancelled calls still deliver their callbacks later; by then the State is gone and the weak
  // references lock to null.
  g_cancellable_cancel(state_->cancellable);
  forget(*state_);
  g_object_unref(state_->cancellable);
}

void DesktopNotifications::show(const std::string& summary, const UILocalNotification& notification) {
  if (state_->service == Service::Absent) return;
  // Only the newest waits: a banner not yet shown is stale once a newer one is asked for.
  state_->waiting = State::Banner{summary, notification};
  if (state_->service == Service::Unknown) {
    lookForService(state_);
    return;
  }
  // While the search still runs this does nothing, and serviceFound sends the banner later.
  sendWaiting(state_);
}

DesktopNotifications::Service DesktopNotifications::service() const { return state_->service; }
unsigned long DesktopNotifications::sent() const { return state_->sent; }
unsigned long DesktopNotifications::answered() const { return state_->answered; }
