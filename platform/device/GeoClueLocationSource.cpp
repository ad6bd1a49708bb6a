/*
 * Gets positions from the GeoClue service over D-Bus and passes them to the update callbacks.
 * start() obtains a client object, sets its properties, subscribes to its signal and then sends
 * Start without waiting; a later signal names a location object, whose properties are read before
 * the update is called. One shared Request holds the state of one start(): requests_ owns it, the
 * GLib callbacks hold it weakly, and its stopped flag silences whatever arrives after stop().
 * Setup calls block the caller, while their failures are told through the run loop.
 */
#include "platform/device/GeoClueLocationSource.h"

#include <gio/gio.h>

#include <algorithm>

#include "platform/foundation/RunLoop.h"

namespace {

constexpr const char* kManagerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocationInterface = "org.freedesktop.GeoClue2.Location";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// A call the service does not answer in this time has failed; the main thread waits for the
// synchronous ones.
constexpr int kCallTimeoutMs = 3000;

// A null error gives the general text and the unknown-location code. The error stays the caller's
// to free.
NSError errorFrom(GError* error) {
  NSError result{kCLErrorDomain, kCLErrorLocationUnknown, error ? error->message : "location unavailable"};
  if (error) {
    gchar* remote = g_dbus_error_get_remote_error(error);
    const std::string name = remote ? remote : "";
    g_free(remote);
    // A refusal shows either as GLib's own access code or, for error names GLib has no code for,
    // in the remote name.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
        name.find("AccessDenied") != std::string::npos) {
      result.code = kCLErrorDenied;
    }
  }
  return result;
}

GVariant* callSync(GDBusConnection* bus, const char* path, const char* interface, const char* method,
                   GVariant* parameters, const GVariantType* replyType, GError** error) {
  // The call takes over floating parameters. The caller must unref the reply, or gets null with
  // the error set; a reply that does not match a given replyType counts as an error, so the fixed
  // formats used to unpack it hold.
  return g_dbus_connection_call_sync(bus, GeoClueLocationSource::kServiceName, path, interface, method, parameters,
                                     replyType, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error);
}

bool setProperty(GDBusConnection* bus, const std::string& path, const char* name, GVariant* value, GError** error) {
  // The "v" in the format boxes the value and takes it over if it is floating, so callers pass a
  // fresh value and free nothing.
  GVariant* reply = callSync(bus, path.c_str(), kPropertiesInterface, "Set",
                             g_variant_new("(ssv)", kClientInterface, name, value), nullptr, error);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace

// The state of one start(). The bus is borrowed from the source's connection, the path stays empty
// until a client is obtained, and a subscription of 0 means there is none.
struct GeoClueLocationSource::Request {
  GDBusConnection* bus = nullptr;
  std::string clientPath;
  guint subscription = 0;
  Update update;
  bool stopped = false;

  // Reads the position at `path` and hands it on.
  void locationUpdated(const char* path) {
    GError* error = nullptr;
    // Blocks the thread that handles the signal until the service replies or the call times out.
    GVariant* reply = callSync(bus, path, kPropertiesInterface, "GetAll", g_variant_new("(s)", kLocationInterface),
                               G_VARIANT_TYPE("(a{sv})"), &error);
    if (!reply) {
      const NSError failure = errorFrom(error);
      g_clear_error(&error);
      if (!stopped) update({}, failure);
      return;
    }
    GVariant* properties = g_variant_get_child_value(reply, 0);
    CLLocation location;
    g_variant_lookup(properties, "Latitude", "d", &location.coordinate.latitude);
    g_variant_lookup(properties, "Longitude", "d", &location.coordinate.longitude);
    // A lookup writes its target just when the key exists with that type, so a missing accuracy
    // stays at -1, meaning unknown.
    g_variant_lookup(properties, "Accuracy", "d", &location.horizontalAccuracy);
    g_variant_unref(properties);
    g_variant_unref(reply);
    // The receiver may call stop() from here, which drops the request from the map; the signal
    // handler's shared pointer keeps this object alive until it returns.
    if (!stopped) update({location}, std::nullopt);
  }
};

GeoClueLocationSource::GeoClueLocationSource(std::string busAddress) : busAddress_(std::move(busAddress)) {}

GeoClueLocationSource::~GeoClueLocationSource() {
  for (auto& [token, request] : requests_) {
    // A failure already posted to the run loop shares the request and can outlive the source, so
    // the flag must be set for it to stay silent.
    request->stopped = true;
    if (request->subscription) g_dbus_connection_signal_unsubscribe(request->bus, request->subscription);
  }
  // Released last, because unsubscribing above still needs the connection.
  if (connection_) g_object_unref(connection_);
}

GDBusConnection* GeoClueLocationSource::connection() {
  // A failed attempt leaves this null, so the next call tries to connect again.
  if (connection_) return connection_;
  GError* error = nullptr;
  if (busAddress_.empty()) {
    connection_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  } else {
    // The message bus flag makes GLib introduce itself to the bus, which has to happen before
    // other calls; g_bus_get_sync does this on its own.
    connection_ = g_dbus_connection_new_for_address_sync(
        busAddress_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  }
  g_clear_error(&error);
  return connection_;
}

bool GeoClueLocationSource::servicesEnabled() {
  GDBusConnection* bus = connection();
  if (!bus) return false;
  // Running now, or started by the bus on the first call.
  for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
    const bool hasOwner = std::string(method) == "NameHasOwner";
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        hasOwner ? g_variant_new("(s)", kServiceName) : nullptr,
        hasOwner ? G_VARIANT_TYPE("(b)") : G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
        nullptr);
    // A failed query is not final: the other one may still find the service.
    if (!reply) continue;
    bool found = false;
    if (hasOwner) {
      // GLib writes a full gboolean, which is wider than bool, so the result needs its own
      // variable.
      gboolean owned = FALSE;
      g_variant_get(reply, "(b)", &owned);
      found = owned;
    } else {
      GVariantIter* names = nullptr;
      const gchar* name = nullptr;
      g_variant_get(reply, "(as)", &names);
      // The names are borrowed from the reply, so they are not freed one by one and the reply must
      // outlive the loop.
      while (g_variant_iter_loop(names, "&s", &name)) {
        if (std::string(name) == kServiceName) found = true;
      }
      g_variant_iter_free(names);
    }
    g_variant_unref(reply);
    if (found) return true;
  }
  return false;
}

// The first limit that fits wins, so the tests must stay in rising order: 100 gives 6, 100.5 gives
// 5 and 50000 gives 1. Zero and negative values give 8.
unsigned GeoClueLocationSource::accuracyLevelForMetres(double metres) {
  if (metres <= 10) return 8;
  if (metres <= 100) return 6;
  if (metres <= 1000) return 5;
  if (metres <= 10000) return 4;
  return 1;
}

std::uint64_t GeoClueLocationSource::start(double desiredAccuracy, double distanceFilter, Update update) {
  const std::uint64_t token = ++next_;
  auto request = std::make_shared<Request>();
  request->update = std::move(update);
  // Stored before anything can fail, so a token whose setup failed is still known to stop(), which
  // then also silences the posted failure.
  requests_[token] = request;

  // A failure is told on a later turn, as a service would, never inside start().
  auto failLater = [request](GError* error) {
    // Takes over the error and frees it here; the posted block needs just the NSError copy and
    // shares the request so that it lasts until that turn.
    const NSError failure = errorFrom(error);
    g_clear_error(&error);
    RunLoop::post([request, failure] {
      if (!request->stopped) request->update({}, failure);
    });
  };

  GError* error = nullptr;
  GDBusConnection* bus = connection();
  if (!bus) {
    failLater(nullptr);
    return token;
  }
  request->bus = bus;
  GVariant* reply = callSync(bus, kManagerPath, kManagerInterface, "GetClient", nullptr, G_VARIANT_TYPE("(o)"), &error);
  if (!reply) {
    failLater(error);
    return token;
  }
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  // The path points into the reply, so it is copied before the reply is released.
  request->clientPath = path;
  g_variant_unref(reply);

  // The chain ends at the first failure, so one error at most is set. The distance is sent as an
  // unsigned whole number: 12.7 becomes 12, and a negative filter is raised to 0 because it could
  // not be converted.
  if (!setProperty(bus, request->clientPath, "DesktopId", g_variant_new_string(kDesktopId), &error) ||
      !setProperty(bus, request->clientPath, "RequestedAccuracyLevel",
                   g_variant_new_uint32(accuracyLevelForMetres(desiredAccuracy)), &error) ||
      !setProperty(bus, request->clientPath, "DistanceThreshold",
                   g_variant_new_uint32(static_cast<guint32>(std::max(0.0, distanceFilter))), &error)) {
    failLater(error);
    return token;
  }

  // Subscribed before Start is sent, so the first position cannot slip by. The client path limits
  // the signals to this request's own client.
  request->subscription = g_dbus_connection_signal_subscribe(
      bus, kServiceName, kClientInterface, "LocationUpdated", request->clientPath.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
         gpointer data) {
        // The weak pointer lives on the heap as the subscription's data, and GLib deletes it
        // through the last argument once the subscription ends.
        auto request = static_cast<std::weak_ptr<Request>*>(data)->lock();
        if (!request || request->stopped) return;
        const gchar* oldPath = nullptr;
        const gchar* newPath = nullptr;
        g_variant_get(parameters, "(&o&o)", &oldPath, &newPath);
        request->locationUpdated(newPath);
      },
      new std::weak_ptr<Request>(request), [](gpointer data) { delete static_cast<std::weak_ptr<Request>*>(data); });

  // Starting may wait for the service's agent to ask the user, so it is not waited for here.
  g_dbus_connection_call(
      bus, kServiceName, request->clientPath.c_str(), kClientInterface, "Start", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* holder = static_cast<std::weak_ptr<Request>*>(data);
        auto request = holder->lock();
        // The reply callback runs once, so it frees its own holder. The call is finished below
        // even if the request is gone, since the reply or error must still be released.
        delete holder;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) {
          g_variant_unref(reply);
          // Success is not reported; positions come through the signal.
          return;
        }
        const NSError failure = errorFrom(error);
        g_clear_error(&error);
        if (request && !request->stopped) request->update({}, failure);
      },
      new std::weak_ptr<Request>(request));
  return token;
}

void GeoClueLocationSource::stop(std::uint64_t token) {
  const auto found = requests_.find(token);
  if (found == requests_.end()) return;
  // This copy keeps the request alive once it leaves the map. A second stop with the same token
  // finds nothing and returns.
  auto request = found->second;
  requests_.erase(found);
  request->stopped = true;
  // Without a bus, setup ended before there was a client or a subscription to undo.
  if (!request->bus) return;
  if (request->subscription) g_dbus_connection_signal_unsubscribe(request->bus, request->subscription);
  if (!request->clientPath.empty()) {
    // No callback is given, so the reply is ignored and stop() does not wait for the service.
    g_dbus_connection_call(request->bus, kServiceName, request->clientPath.c_str(), kClientInterface, "Stop", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
}
