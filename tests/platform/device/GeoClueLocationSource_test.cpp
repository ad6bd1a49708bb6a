// The desktop's location service over D-Bus: a private bus with a stand-in GeoClue 2 service on a
// thread of its own (the source's calls wait on the main thread), and the source talking to it.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/GeoClueLocationSource.h"
#include "platform/foundation/RunLoop.h"

namespace {

// The order of the interfaces matters: run() picks them by index, 0 for the manager, 1 for the
// client and 2 for the location. GDBus also uses these declarations to check incoming calls and
// property types before the handlers see them.
constexpr const char* kIntrospection = R"(<node>
  <interface name='org.freedesktop.GeoClue2.Manager'>
    <method name='GetClient'><arg name='client' type='o' direction='out'/></method>
  </interface>
  <interface name='org.freedesktop.GeoClue2.Client'>
    <method name='Start'/><method name='Stop'/>
    <property name='DesktopId' type='s' access='readwrite'/>
    <property name='RequestedAccuracyLevel' type='u' access='readwrite'/>
    <property name='DistanceThreshold' type='u' access='readwrite'/>
    <signal name='LocationUpdated'><arg name='old' type='o'/><arg name='new' type='o'/></signal>
  </interface>
  <interface name='org.freedesktop.GeoClue2.Location'>
    <property name='Latitude' type='d' access='read'/>
    <property name='Longitude' type='d' access='read'/>
    <property name='Accuracy' type='d' access='read'/>
  </interface>
</node>)";

constexpr const char* kClientPath = "/org/freedesktop/GeoClue2/Client/1";
constexpr const char* kLocationPath = "/org/freedesktop/GeoClue2/Location/1";

// The service: one client, one location object, what the client was told, and its refusal.
class FakeGeoClue {
 public:
  // Blocks until run() has left Starting, whether it came up or failed. By then the context, loop
  // and connection pointers are set, which lets the other methods use them from the test's thread.
  explicit FakeGeoClue(std::string address) : address_(std::move(address)) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return state_ != State::Starting; });
  }
  ~FakeGeoClue() {
    // The quit is queued on the service's own context, so it runs inside the loop there. The join
    // then waits while run() closes the connection and frees the loop and context.
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }
  // Reads state_ without the lock because it changes just once, before the constructor returns.
  bool up() const { return state_ == State::Up; }

  // Moves the client to a new position and tells it.
  void emitLocation(double latitude, double longitude, double accuracy) {
    {
      // The new position is stored before the signal goes out, because the signal carries only
      // object paths. A listener has to read the coordinates back as properties, and getProperty()
      // takes this same lock.
      std::lock_guard lock(mutex_);
      latitude_ = latitude;
      longitude_ = longitude;
      accuracy_ = accuracy;
    }
    // The emission is queued on the service thread, so this returns before the signal is sent.
    // Callers must pump the run loop until the effect shows.
    g_main_context_invoke(context_, [](gpointer self) -> gboolean {
      auto* fake = static_cast<FakeGeoClue*>(self);
      g_dbus_connection_emit_signal(fake->connection_, nullptr, kClientPath, "org.freedesktop.GeoClue2.Client",
                                    "LocationUpdated", g_variant_new("(oo)", "/", kLocationPath), nullptr);
      return G_SOURCE_REMOVE;
    }, this);
  }

  // Written by the test and read on the service thread, hence atomic. It has to be set before the
  // source starts, since it is looked at when Start arrives.
  std::atomic<bool> refuseStart{false};
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::string desktopId() {
    std::lock_guard lock(mutex_);
    return desktopId_;
  }
  unsigned accuracyLevel() {
    std::lock_guard lock(mutex_);
    return accuracyLevel_;
  }
  unsigned distanceThreshold() {
    std::lock_guard lock(mutex_);
    return distanceThreshold_;
  }

 private:
  enum class State { Starting, Up, Failed };

  // Body of the service thread: it connects, registers the three objects, claims the service name,
  // reports the outcome, serves until told to quit and then releases everything it created.
  void run() {
    context_ = g_main_context_new();
    // GDBus delivers calls for an object on the context that was thread-default when the object
    // was registered. Without this push, the handlers would be tied to the default context and not
    // to the loop run below.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    // A connection opened by address does not act as a bus client by itself; the message bus flag
    // makes it say Hello and receive a unique name, which it needs before it can request another.
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    bool registered = connection_ && node;
    if (registered) {
      // One vtable serves all three objects, with this as user data. The && chain stops at the
      // first registration that fails, and the name is then not requested.
      registered = g_dbus_connection_register_object(connection_, GeoClueLocationSource::kManagerPath,
                                                     node->interfaces[0], &kVTable, this, nullptr, nullptr) &&
                   g_dbus_connection_register_object(connection_, kClientPath, node->interfaces[1], &kVTable, this,
                                                     nullptr, nullptr) &&
                   g_dbus_connection_register_object(connection_, kLocationPath, node->interfaces[2], &kVTable,
                                                     this, nullptr, nullptr);
    }
    // The name is requested last, so a client that finds the service on the bus also finds its
    // objects registered. Calls that arrive before the loop starts wait in the context's queue.
    GVariant* owned = registered ? g_dbus_connection_call_sync(
                                       connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "RequestName",
                                       g_variant_new("(su)", GeoClueLocationSource::kServiceName, 4u),
                                       G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)
                                 : nullptr;
    {
      // The state changes under the mutex the constructor waits with, so the wake-up cannot slip
      // between its check and its wait.
      std::lock_guard lock(mutex_);
      state_ = owned ? State::Up : State::Failed;
    }
    ready_.notify_all();
    if (owned) {
      g_variant_unref(owned);
      g_main_loop_run(loop_);
    }
    // Reached after a quit and after a failed setup alike, so the node and the connection may be
    // null here.
    if (node) g_dbus_node_info_unref(node);
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Goes by the method name alone, which works because no name occurs in two of the interfaces.
  // With GetClient and Start handled, the last branch can only be Stop.
  static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                         GDBusMethodInvocation* invocation, gpointer data) {
    auto* fake = static_cast<FakeGeoClue*>(data);
    const std::string name = method;
    if (name == "GetClient") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kClientPath));
    } else if (name == "Start") {
      // Counted before the refusal is decided, so a refused Start counts as well.
      ++fake->starts;
      if (fake->refuseStart) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                   "Geolocation disabled for UID 1000");
      } else {
        g_dbus_method_invocation_return_value(invocation, nullptr);
      }
    } else {
      ++fake->stops;
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  // Answers reads for both the client and the location object. The last return stands for
  // DistanceThreshold, the one declared property not tested by name.
  static GVariant* getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                               GError**, gpointer data) {
    auto* fake = static_cast<FakeGeoClue*>(data);
    std::lock_guard lock(fake->mutex_);
    const std::string name = property;
    if (name == "Latitude") return g_variant_new_double(fake->latitude_);
    if (name == "Longitude") return g_variant_new_double(fake->longitude_);
    if (name == "Accuracy") return g_variant_new_double(fake->accuracy_);
    if (name == "DesktopId") return g_variant_new_string(fake->desktopId_.c_str());
    if (name == "RequestedAccuracyLevel") return g_variant_new_uint32(fake->accuracyLevel_);
    return g_variant_new_uint32(fake->distanceThreshold_);
  }

  // Stores what the source configures on the client, for the tests to read back. Returning TRUE
  // tells GDBus the write succeeded, and it sends the reply.
  static gboolean setProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                              GVariant* value, GError**, gpointer data) {
    auto* fake = static_cast<FakeGeoClue*>(data);
    std::lock_guard lock(fake->mutex_);
    const std::string name = property;
    if (name == "DesktopId") fake->desktopId_ = g_variant_get_string(value, nullptr);
    if (name == "RequestedAccuracyLevel") fake->accuracyLevel_ = g_variant_get_uint32(value);
    if (name == "DistanceThreshold") fake->distanceThreshold_ = g_variant_get_uint32(value);
    return TRUE;
  }

  static constexpr GDBusInterfaceVTable kVTable = {methodCall, getProperty, setProperty, {}};

  std::string address_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  // Guards state_, the position and the client settings, which the service thread and the test's
  // thread share.
  std::mutex mutex_;
  std::condition_variable ready_;
  State state_ = State::Starting;
  double latitude_ = 0;
  double longitude_ = 0;
  double accuracy_ = 0;
  std::string desktopId_;
  unsigned accuracyLevel_ = 0;
  unsigned distanceThreshold_ = 0;
};

// A private bus for one test (a dbus-daemon of its own).
class GeoClueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    address_ = g_test_dbus_get_bus_address(bus_);
  }
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  struct Updates {
    std::vector<CLLocation> locations;
    std::vector<NSError> errors;
  };
  // Builds a callback that files each update under errors or locations; when an error is present
  // the locations are ignored. It holds a reference to the given Updates, not a copy.
  static CLLocationSource::Update recorder(Updates& updates) {
    return [&updates](const std::vector<CLLocation>& locations, const std::optional<NSError>& error) {
      if (error) {
        updates.errors.push_back(*error);
      } else {
        updates.locations.insert(updates.locations.end(), locations.begin(), locations.end());
      }
    };
  }

  GTestDBus* bus_ = nullptr;
  std::string address_;
};

TEST_F(GeoClueTest, WithoutTheServiceOnTheBusLocationIsOff) {
  // Two ways to be without the service: here the bus answers but nobody owns the name, while below
  // the bus itself cannot be reached.
  GeoClueLocationSource source(address_);
  EXPECT_FALSE(source.servicesEnabled());
  GeoClueLocationSource unreachable("unix:path=/nonexistent/bus");
  EXPECT_FALSE(unreachable.servicesEnabled());

  // Starting anyway fails on a later turn, never inside start().
  Updates updates;
  source.start(100, 10, recorder(updates));
  EXPECT_TRUE(updates.errors.empty());
  ASSERT_TRUE(RunLoop::runUntil([&] { return !updates.errors.empty(); }));
  EXPECT_EQ(updates.errors[0].domain, kCLErrorDomain);
}

TEST_F(GeoClueTest, AClientIsSetUpStartedAndReadsEachPositionItIsTold) {
  FakeGeoClue service(address_);
  ASSERT_TRUE(service.up());
  GeoClueLocationSource source(address_);
  EXPECT_TRUE(source.servicesEnabled());
  EXPECT_EQ(source.authorizationStatus(), kCLAuthorizationStatusNotDetermined);

  Updates updates;
  const std::uint64_t token = source.start(50, 10, recorder(updates));
  // Waiting for Start and then checking the settings at once also proves the order: the source
  // must have written all three properties before it called Start.
  ASSERT_TRUE(RunLoop::runUntil([&] { return service.starts == 1; }));
  EXPECT_EQ(service.desktopId(), GeoClueLocationSource::kDesktopId);
  EXPECT_EQ(service.accuracyLevel(), 6u) << "street level for 50 m";
  EXPECT_EQ(service.distanceThreshold(), 10u);

  service.emitLocation(31.23, 121.47, 12.5);
  ASSERT_TRUE(RunLoop::runUntil([&] { return updates.locations.size() == 1; }));
  EXPECT_DOUBLE_EQ(updates.locations[0].coordinate.latitude, 31.23);
  EXPECT_DOUBLE_EQ(updates.locations[0].coordinate.longitude, 121.47);
  EXPECT_DOUBLE_EQ(updates.locations[0].horizontalAccuracy, 12.5);
  EXPECT_TRUE(updates.errors.empty());

  source.stop(token);
  // Waits until the service has seen Stop, so the position emitted next comes after it.
  ASSERT_TRUE(RunLoop::runUntil([&] { return service.stops == 1; }));
  service.emitLocation(1, 2, 3);
  RunLoop::runUntilIdle();
  EXPECT_EQ(updates.locations.size(), 1u) << "nothing after stop";
}

TEST_F(GeoClueTest, ARefusalByTheServiceIsADeniedFailure) {
  FakeGeoClue service(address_);
  ASSERT_TRUE(service.up());
  // Set before start(), so the first Start is already turned down with AccessDenied, which must
  // surface as kCLErrorDenied.
  service.refuseStart = true;
  GeoClueLocationSource source(address_);
  Updates updates;
  source.start(5000, 0, recorder(updates));
  ASSERT_TRUE(RunLoop::runUntil([&] { return !updates.errors.empty(); }));
  EXPECT_EQ(updates.errors[0].code, kCLErrorDenied);
  EXPECT_EQ(service.accuracyLevel(), 4u) << "city level for 5 km";
}

TEST(GeoClueAccuracy, MetresMapToTheNearestLevel) {
  // The cases pin the edges: 10 m still gives 8 while 11 m already gives 6, and 100 m still gives
  // 6.
  const std::pair<double, unsigned> cases[] = {{5, 8}, {10, 8}, {11, 6}, {100, 6}, {500, 5}, {3000, 4}, {50000, 1}};
  for (const auto& [metres, level] : cases) {
    EXPECT_EQ(GeoClueLocationSource::accuracyLevelForMetres(metres), level) << metres;
  }
}

}  // namespace
