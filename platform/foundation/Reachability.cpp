/*
 * Answers whether the Internet looks reachable by listing the machine's interfaces at each
 * question, unless an override is set, and posts a notification when the answer changes.
 * startNotifier hooks a netlink socket, or failing that a timer, into the main loop; each event
 * there asks again and compares with the last answer. The Reachability object owns its notifier,
 * while the loop callbacks and the registry hold weak pointers to it. setOverride reaches the
 * running notifiers through that registry.
 */
#include "platform/foundation/Reachability.h"

#include <glib-unix.h>
#include <glib.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace {

using Status = Reachability::Status;

// Lies outside the enum's values 0 to 2, so one atomic int can hold either a forced Status or
// none.
constexpr int kNoOverride = -1;
std::atomic<int> g_override{kNoOverride};

// Callers must pass an IPv4 or IPv6 address, since whatever is not AF_INET is read as IPv6.
bool isLinkLocal(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    const std::uint32_t ip = ntohl(v4->sin_addr.s_addr);
    return (ip >> 16) == 0xA9FE;  // 169.254/16
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
  return IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr);
}

bool isMobileInterface(const char* name) {
  for (const char* prefix : {"wwan", "ppp", "rmnet"}) {
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

// An interface that is up and running with a routable address makes the Internet reachable.
// Wireless and wired interfaces alike are the unmetered route, reported as Wi-Fi.
Status probeInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return Status::NotReachable;
  bool unmetered = false;
  bool mobile = false;
  for (const ifaddrs* item = list; item; item = item->ifa_next) {
    // getifaddrs also lists interfaces that have no address, with a null ifa_addr.
    if (!item->ifa_addr || !item->ifa_name) continue;
    const int family = item->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    const unsigned flags = item->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)) continue;
    if (isLinkLocal(item->ifa_addr)) continue;
    if (isMobileInterface(item->ifa_name)) {
      mobile = true;
    } else {
      unmetered = true;
    }
  }
  freeifaddrs(list);
  // Unmetered wins when both are up: wlan0 with ppp0 gives Wi-Fi, ppp0 alone gives WWAN.
  if (unmetered) return Status::ReachableViaWiFi;
  return mobile ? Status::ReachableViaWWAN : Status::NotReachable;
}

Status currentStatus() {
  const int forced = g_override.load();
  return forced == kNoOverride ? probeInterfaces() : static_cast<Status>(forced);
}

// The running notifier of one monitor: a netlink watch on the main context, or a poll of the
// interfaces where netlink is not available.
struct Notifier {
  std::mutex mutex;
  Status last = Status::NotReachable;
  int socket = -1;
  // Guarded by mutex; null until startNotifier sets it and again after a stop, which keeps check()
  // silent.
  GSource* source = nullptr;

  // On the main thread.
  void check(bool force) {
    const Status status = currentStatus();
    {
      std::lock_guard lock(mutex);
      // With `last` at Wi-Fi, an event that still finds Wi-Fi posts nothing, while a forced check
      // posts anyway.
      if (!source || (!force && status == last)) return;
      last = status;
    }
    // Posted with the mutex released, because stopNotifier locks it too and would deadlock if
    // called from within the post.
    NSNotificationCenter::defaultCenter().postNotificationName(
        Reachability::kReachabilityChangedNotification);
  }
};

std::mutex g_registryMutex;
std::vector<std::weak_ptr<Notifier>> g_running;  // guarded by g_registryMutex

int openNetlinkWatch() {
  // Non-blocking, so the draining loop in onNetlinkReadable ends once the queue is empty instead
  // of stalling the main loop.
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Message contents are ignored, as check() looks at the interfaces afresh. Draining the socket
// turns a burst of messages into one check and keeps unread data from waking the loop again at
// once.
gboolean onNetlinkReadable(gint fd, GIOCondition, gpointer data) {
  char buffer[8192];
  while (recv(fd, buffer, sizeof(buffer), 0) > 0) {
  }
  if (auto notifier = static_cast<std::weak_ptr<Notifier>*>(data)->lock()) notifier->check(false);
  return G_SOURCE_CONTINUE;
}

gboolean onPoll(gpointer data) {
  if (auto notifier = static_cast<std::weak_ptr<Notifier>*>(data)->lock()) notifier->check(false);
  return G_SOURCE_CONTINUE;
}

void deleteWeakNotifier(gpointer data) { delete static_cast<std::weak_ptr<Notifier>*>(data); }

}  // namespace

struct Reachability::Impl {
  std::mutex mutex;
  std::shared_ptr<Notifier> notifier;  // while notifying
};

Reachability::Reachability() : impl_(new Impl()) {}

Reachability::~Reachability() {
  stopNotifier();
  delete impl_;
}

Reachability& Reachability::reachabilityForInternetConnection() {
  static auto* reachability = new Reachability();
  return *reachability;
}

Reachability::Status Reachability::currentReachabilityStatus() const { return currentStatus(); }
bool Reachability::isReachable() const { return currentStatus() != Status::NotReachable; }
bool Reachability::isReachableViaWiFi() const { return currentStatus() == Status::ReachableViaWiFi; }
bool Reachability::isReachableViaWWAN() const { return currentStatus() == Status::ReachableViaWWAN; }

bool Reachability::startNotifier() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->notifier) return true;
  auto notifier = std::make_shared<Notifier>();
  // The baseline for later checks: an event that leaves the status as it was at the start posts
  // nothing.
  notifier->last = currentStatus();
  notifier->socket = openNetlinkWatch();
  GSource* source = nullptr;
  auto* weak = new std::weak_ptr<Notifier>(notifier);
  if (notifier->socket >= 0) {
    source = g_unix_fd_source_new(notifier->socket, G_IO_IN);
    // A descriptor source calls back with descriptor, condition and data, not with GSourceFunc's
    // single argument, hence the cast. The source now owns `weak` and frees it through
    // deleteWeakNotifier.
    g_source_set_callback(source,
                          reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&onNetlinkReadable)),
                          weak, deleteWeakNotifier);
  } else {
    std::fprintf(stderr, "reachability: no netlink watch (%s); polling the interfaces\n",
                 std::strerror(errno));
    source = g_timeout_source_new_seconds(2);
    g_source_set_callback(source, &onPoll, weak, deleteWeakNotifier);
  }
  {
    // Must come before attaching: the callback may then run on the main thread at once, and
    // check() gives up on a null source.
    std::lock_guard notifierLock(notifier->mutex);
    notifier->source = source;
  }
  g_source_attach(source, RunLoop::context());
  {
    std::lock_guard registryLock(g_registryMutex);
    g_running.push_back(notifier);
  }
  impl_->notifier = std::move(notifier);
  return true;
}

void Reachability::stopNotifier() {
  std::shared_ptr<Notifier> notifier;
  {
    std::lock_guard lock(impl_->mutex);
    // Moving the pointer out under the lock leaves a second or concurrent stop with null, so the
    // teardown runs once.
    notifier = std::move(impl_->notifier);
  }
  if (!notifier) return;
  GSource* source = nullptr;
  {
    std::lock_guard lock(notifier->mutex);
    source = notifier->source;
    notifier->source = nullptr;
  }
  if (source) {
    // Detached before the socket is closed, or the loop would go on polling a dead descriptor
    // number. The unref drops the reference held since creation.
    g_source_destroy(source);
    g_source_unref(source);
  }
  if (notifier->socket >= 0) ::close(notifier->socket);
  std::lock_guard registryLock(g_registryMutex);
  g_running.erase(std::remove_if(g_running.begin(), g_running.end(),
                                 [&](const std::weak_ptr<Notifier>& w) {
                                   auto locked = w.lock();
                                   return !locked || locked == notifier;
                                 }),
                  g_running.end());
}

bool Reachability::isNotifying() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->notifier != nullptr;
}

void Reachability::setOverride(std::optional<Status> status) {
  // Stored before the checks are queued, so they already read the new status.
  g_override.store(status ? static_cast<int>(*status) : kNoOverride);
  std::vector<std::weak_ptr<Notifier>> running;
  {
    std::lock_guard lock(g_registryMutex);
    running = g_running;
  }
  // An override is a change of network as far as observers can tell, so it always posts.
  for (auto& weak : running) {
    // Queued even when called on the main thread, so observers hear of it in a later loop pass,
    // not inside setOverride. A notifier stopped meanwhile stays silent.
    RunLoop::post([weak] {
      if (auto notifier = weak.lock()) notifier->check(true);
    });
  }
}
