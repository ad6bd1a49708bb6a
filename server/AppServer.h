#pragma once

#include <memory>
#include <string>

#include "server/ImAdmin.h"
#include "server/Options.h"

namespace cfserver {

// The whole server: the data folder, the database, the HTTP routes. run() blocks until stop().
class AppServer final {
 public:
  explicit AppServer(const Options& options);  // throws std::runtime_error with one clear line
  ~AppServer();
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  int port() const;
  std::string publicUrl() const;
  int run();  // prints the readiness line, then serves; the exit status
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The client's deployment values with every host pointed at `publicUrl`, and the IM server's address
// ("im": host, port, domain, muc_domain) when IM is on.
std::string clientDeploymentFor(const std::string& deploymentFile, const std::string& publicUrl,
                                const ImServerSettings& im = {});

}  // namespace cfserver
