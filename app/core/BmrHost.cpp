/*
 * Keeps the tenant and public-cloud addresses behind one mutex; getters return copies, so a
 * caller's text stays valid when a setter replaces it.
 */
#include "app/core/BmrHost.h"

#include <mutex>

namespace {
struct Hosts {
  std::mutex mutex;
  std::string tenant;
  std::string publicCloud;
};
// Built on first use, so the accessors work even during static initialisation.
Hosts& hosts() {
  static Hosts instance;
  return instance;
}
}  // namespace

std::string Bmr_Host() {
  std::lock_guard<std::mutex> lock(hosts().mutex);
  return hosts().tenant;
}

void setBmr_Host(const std::string& host) {
  std::lock_guard<std::mutex> lock(hosts().mutex);
  hosts().tenant = host;
}

std::string bmr_public_host() {
  std::lock_guard<std::mutex> lock(hosts().mutex);
  return hosts().publicCloud;
}

void setBmr_public_host(const std::string& host) {
  std::lock_guard<std::mutex> lock(hosts().mutex);
  hosts().publicCloud = host;
}
