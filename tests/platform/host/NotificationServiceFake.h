#pragma once

// The desktop's notification service (org.freedesktop.Notifications) for tests, on a session bus of
// the test's own (a dbus-daemon).
#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A session bus of the test's own (a dbus-daemon), up while this lives. GLib takes the display's
// name and the session bus away as it brings the bus up and down (against launching buses from
// them): both are given back, the window keeps its display.
class PrivateBus final {
 public:
  PrivateBus() : display_(variable("DISPLAY")), sessionBus_(variable("DBUS_SESSION_BUS_ADDRESS")) {
    g_test_dbus_up(bus_);
    restore("DISPLAY", display_);
  }
  ~PrivateBus() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
    restore("DISPLAY", display_);
    restore("DBUS_SESSION_BUS_ADDRESS", sessionBus_);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  std::string address() const { return g_test_dbus_get_bus_address(bus_); }

 private:
  static std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      g_setenv(name, value->c_str(), TRUE);
    } else {
      g_unsetenv(name);
    }
  }

  std::optional<std::string> display_;
  std::optional<std::string> sessionBus_;
  GTestDBus* bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
};

// The desktop's notification service on a bus of the test's own, on a thread of its own, answering
// slowly: a banner is held until the application's main loop has turned a few times after it came
// (the main thread reports its turns), or, if the loop does not turn (the caller waits on the
// answer), until a fallback time has passed. Those answered that way show a caller that waited.
class NotificationServiceFake final {
 public:
  static constexpr long kTurnsHeld = 3;
  static constexpr guint kFallbackMs = 250;

  explicit NotificationServiceFake(std::string address) : address_(std::move(address)) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] {
      g_main_context_push_thread_default(context_);
      ready.set_value(start());
      g_main_loop_run(loop_);
      if (connection_) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
      }
      g_main_context_pop_thread_default(context_);
    });
    started_ = started.get();
  }
  ~NotificationServiceFake() {
    g_main_context_invoke(
        context_, [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  bool started() const { return started_; }

  // The main thread, after each turn of its loop.
  void mainLoopTurned() {
    const long turn = ++turns_;
    std::lock_guard lock(mutex_);
    if (held_.empty()) return;
    // Keeps the main loop turning while a banner is held, so that it can be answered.
    g_main_context_wakeup(g_main_context_default());
    if (held_.front().arrivedAtTurn + kTurnsHeld <= turn && !answerQueued_) {
      answerQueued_ = true;
      g_main_context_invoke(context_, &answerDue, this);
    }
  }

  // The user clicks banner `id`: the service says which action, then that the banner closed.
  void click(guint32 id) {
    clicked_ = id;
    g_main_context_invoke(
        context_, [](gpointer data) -> gboolean {
          auto* self = static_cast<NotificationServiceFake*>(data);
          const char* path = "/org/freedesktop/Notifications";
          const char* name = "org.freedesktop.Notifications";
          g_dbus_connection_emit_signal(self->connection_, nullptr, path, name, "ActionInvoked",
                                        g_variant_new("(us)", self->clicked_.load(), "default"), nullptr);
          g_dbus_connection_emit_signal(self->connection_, nullptr, path, name, "NotificationClosed",
                                        g_variant_new("(uu)", self->clicked_.load(), 2u), nullptr);
          return G_SOURCE_REMOVE;
        },
        this);
  }
  int closeAsked() const { return closeAsked_.load(); }

  int notified() const { return notified_.load(); }
  int answeredOnTurns() const { return answeredOnTurns_.load(); }
  int answeredByFallback() const { return answeredByFallback_.load(); }
  // The sound each banner asked for, in order ("" for none).
  std::vector<std::string> soundNames() {
    std::lock_guard lock(mutex_);
    return soundNames_;
  }
  bool holding() {
    std::lock_guard lock(mutex_);
    return !held_.empty();
  }

 private:
  struct Held {
    GDBusMethodInvocation* invocation;
    guint32 id;
    long arrivedAtTurn;
    GSource* fallback;
  };

  bool start() {
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection_) return false;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static constexpr GDBusInterfaceVTable kVTable = {&methodCall, nullptr, nullptr, {}};
    const guint registered = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                               node->interfaces[0], &kVTable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    if (!registered) return false;
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr);
    if (!owned) return false;
    g_variant_unref(owned);
    return true;
  }

  static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationServiceFake*>(data);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
      const gchar* capabilities[] = {"actions", "body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "slow", "test", "1", "1.2"));
    } else if (g_strcmp0(method, "Notify") == 0) {
      self->noteSound(parameters);
      self->hold(invocation);
    } else if (g_strcmp0(method, "CloseNotification") == 0) {
      ++self->closeAsked_;
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  // The "sound-name" hint of a Notify call, "" without one.
  void noteSound(GVariant* parameters) {
    GVariant* hints = g_variant_get_child_value(parameters, 6);
    const gchar* name = nullptr;
    const bool found = g_variant_lookup(hints, "sound-name", "&s", &name);
    {
      std::lock_guard lock(mutex_);
      soundNames_.emplace_back(found && name ? name : "");
    }
    g_variant_unref(hints);
  }

  void hold(GDBusMethodInvocation* invocation) {
    const guint32 id = static_cast<guint32>(++notified_);
    GSource* fallback = g_timeout_source_new(kFallbackMs);
    g_source_set_callback(fallback, &fallbackDue, this, nullptr);
    g_source_attach(fallback, context_);
    {
      std::lock_guard lock(mutex_);
      held_.push_back({invocation, id, turns_.load(), fallback});
    }
    g_main_context_wakeup(g_main_context_default());
  }

  void answer(Held& held) {
    g_source_destroy(held.fallback);
    g_source_unref(held.fallback);
    g_dbus_method_invocation_return_value(held.invocation, g_variant_new("(u)", held.id));
  }

  static gboolean answerDue(gpointer data) {
    auto* self = static_cast<NotificationServiceFake*>(data);
    std::lock_guard lock(self->mutex_);
    self->answerQueued_ = false;
    while (!self->held_.empty() && self->held_.front().arrivedAtTurn + kTurnsHeld <= self->turns_.load()) {
      self->answer(self->held_.front());
      self->held_.pop_front();
      ++self->answeredOnTurns_;
    }
    return G_SOURCE_REMOVE;
  }

  static gboolean fallbackDue(gpointer data) {
    auto* self = static_cast<NotificationServiceFake*>(data);
    std::lock_guard lock(self->mutex_);
    GSource* due = g_main_current_source();
    for (auto it = self->held_.begin(); it != self->held_.end(); ++it) {
      if (it->fallback != due) continue;
      self->answer(*it);
      self->held_.erase(it);
      ++self->answeredByFallback_;
      break;
    }
    return G_SOURCE_REMOVE;
  }

  static constexpr const char* kIntrospection =
      "<node><interface name='org.freedesktop.Notifications'>"
      "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
      "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
      "<arg type='u' direction='out'/></method>"
      "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
      "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
      "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
      "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
      "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
      "</interface></node>";

  std::string address_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  bool started_ = false;
  std::atomic<long> turns_{0};
  std::mutex mutex_;
  std::deque<Held> held_;
  std::vector<std::string> soundNames_;
  bool answerQueued_ = false;
  std::atomic<int> notified_{0};
  std::atomic<int> closeAsked_{0};
  std::atomic<guint32> clicked_{0};
  std::atomic<int> answeredOnTurns_{0};
  std::atomic<int> answeredByFallback_{0};
};
