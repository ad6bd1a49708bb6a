#pragma once

#include <functional>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

// Pages served from 127.0.0.1 on a port of its own, with every request recorded. "/cfnbridge.js" is
// the page-side bridge library of resources/www.
class WebTestServer final {
 public:
  struct Request {
    std::string method;
    std::string path;  // without the query
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    bool hasHeader(const std::string& name) const;
    std::string header(const std::string& name) const;
  };

  // How the server treats a connection after answering: closed, so that stopping never waits for
  // an idle one, or kept for later requests as a real server keeps it (stopping then waits up to a
  // second for idle connections).
  enum class Connections { ClosedAfterEachAnswer, KeptAlive };

  explicit WebTestServer(Connections connections = Connections::ClosedAfterEachAnswer);
  ~WebTestServer();
  WebTestServer(const WebTestServer&) = delete;
  WebTestServer& operator=(const WebTestServer&) = delete;

  // An HTML page at `path`, answered with `status`.
  void setPage(const std::string& path, const std::string& html, int status = 200);
  // A page that loads the bridge library, then runs `script` in a <script> element of its body.
  void setBridgePage(const std::string& path, const std::string& bodyHTML, const std::string& script = "");

  // A page whose answer waits until releaseHeldPages() (or the server's end): a load in progress.
  void setHeldPage(const std::string& path, const std::string& html);
  void releaseHeldPages();

  // A header every later answer carries ("" removes it).
  void setAnswerHeader(const std::string& name, const std::string& value);

  std::string url(const std::string& path) const;
  int port() const { return port_; }

  std::vector<Request> requests() const;
  std::vector<Request> requestsFor(const std::string& path) const;
  void clearRequests();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> pages_;
  std::map<std::string, int> statuses_;
  std::set<std::string> held_;
  std::map<std::string, std::string> answerHeaders_;
  bool released_ = false;
  std::condition_variable releasedChanged_;
  std::vector<Request> requests_;
};
