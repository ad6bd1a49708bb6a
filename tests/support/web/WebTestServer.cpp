/*
 * Runs an HTTP server on a thread of its own and answers from maps of pages that the test fills.
 * One handler serves the registered methods: it records the request, waits if the path is held,
 * then looks the page up. The test's thread and the handlers share the maps, the request list and
 * the release flag, all under one mutex.
 */
#include "tests/support/web/WebTestServer.h"

#include <httplib.h>
#include <strings.h>

#include <fstream>
#include <sstream>

#include "ChengfanPaths.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool WebTestServer::Request::hasHeader(const std::string& name) const {
  for (const auto& entry : headers) {
    // Header names are compared without regard to case, as HTTP requires.
    if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

std::string WebTestServer::Request::header(const std::string& name) const {
  for (const auto& [field, value] : headers) {
    if (strcasecmp(field.c_str(), name.c_str()) == 0) return value;
  }
  // An absent header and one with an empty value both give ""; hasHeader() tells them apart.
  return "";
}

WebTestServer::WebTestServer(Connections connections) : server_(std::make_unique<httplib::Server>()) {
  pages_["/cfnbridge.js"] = readFile(std::string(CHENGFAN_RESOURCES_DIR) + "/www/cfnbridge.js");
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Request record;
    record.method = req.method;
    record.path = req.path;
    const auto q = req.target.find('?');
    // For "/a?x=1" the path is "/a" and the query "x=1", without the question mark.
    if (q != std::string::npos) record.query = req.target.substr(q + 1);
    for (const auto& [name, value] : req.headers) {
      // The library adds these four entries itself; the client never sent them.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      record.headers.emplace_back(name, value);
    }
    std::string body;
    int status = 200;
    bool found = false;
    {
      std::unique_lock lock(mutex_);
      for (const auto& [name, value] : answerHeaders_) res.set_header(name, value);
      // Recorded before the wait and the lookup, so a test can see a request whose answer is still
      // held, and one that ends as a 404.
      requests_.push_back(record);
      // Waiting gives up the mutex, so other requests and the setters carry on meanwhile. The page
      // is looked up only afterwards, so content replaced during the hold is what gets sent.
      if (held_.count(req.path)) releasedChanged_.wait(lock, [this] { return released_; });
      auto it = pages_.find(req.path);
      if (it != pages_.end()) {
        found = true;
        body = it->second;
        if (const auto given = statuses_.find(req.path); given != statuses_.end()) status = given->second;
      }
    }
    if (!found) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    // The size test comes first because a shorter path would make the start position wrap around
    // and compare() throw.
    const bool script = req.path.size() > 3 && req.path.compare(req.path.size() - 3, 3, ".js") == 0;
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, script ? "application/javascript" : "text/html; charset=utf-8");
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Options(".*", handler);
  // HEAD goes through the GET handler in this server version.
  if (connections == Connections::KeptAlive) {
    server_->set_keep_alive_max_count(1000);
    server_->set_keep_alive_timeout(1);
  } else {
    server_->set_keep_alive_max_count(1);
  }
  // Bound before the thread starts, so the port is known for url() once the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() before the accept loop runs would be lost and leave the thread listening.
  while (!server_->is_running()) std::this_thread::yield();
}

WebTestServer::~WebTestServer() {
  // Must precede the stop and join: a handler still waiting on a held page would keep the server's
  // thread from ending.
  releaseHeldPages();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void WebTestServer::setAnswerHeader(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  if (value.empty()) {
    answerHeaders_.erase(name);
  } else {
    answerHeaders_[name] = value;
  }
}

void WebTestServer::setPage(const std::string& path, const std::string& html, int status) {
  std::lock_guard lock(mutex_);
  pages_[path] = html;
  statuses_[path] = status;
}

void WebTestServer::setBridgePage(const std::string& path, const std::string& bodyHTML, const std::string& script) {
  setPage(path, "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + path +
                    "</title><script src=\"/cfnbridge.js\"></script></head><body>" + bodyHTML + "<script>" + script +
                    "</script></body></html>");
}

void WebTestServer::setHeldPage(const std::string& path, const std::string& html) {
  std::lock_guard lock(mutex_);
  pages_[path] = html;
  held_.insert(path);
  // One flag serves all held paths, so this also holds again those released earlier.
  released_ = false;
}

void WebTestServer::releaseHeldPages() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  // Several requests may be waiting at once, so all are woken.
  releasedChanged_.notify_all();
}

std::string WebTestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<WebTestServer::Request> WebTestServer::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, which later requests do not change.
  return requests_;
}

std::vector<WebTestServer::Request> WebTestServer::requestsFor(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<Request> result;
  for (const auto& r : requests_) {
    if (r.path == path) result.push_back(r);
  }
  return result;
}

void WebTestServer::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}
