/*
 * Keeps a map from path to bytes that setPicture fills and the server's GET handler reads, both
 * under one mutex, since the handler runs on the server's threads.
 */
#include "tests/support/server/PictureHost.h"

#include <httplib.h>

PictureHost::PictureHost() : server_(std::make_unique<httplib::Server>()) {
  server_->Get(".*", [this](const httplib::Request& in, httplib::Response& out) {
    std::lock_guard lock(mutex_);
    const auto found = pictures_.find(in.path);
    if (found == pictures_.end()) {
      out.status = 404;
      return;
    }
    out.set_content(found->second, "image/png");
  });
  server_->set_keep_alive_max_count(1);
  // Binding comes before the thread starts, so the port is known to url() and the listening loop
  // has a socket to serve.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

PictureHost::~PictureHost() {
  server_->stop();
  thread_.join();
}

void PictureHost::setPicture(const std::string& path, const Data& bytes) {
  std::lock_guard lock(mutex_);
  pictures_[path] = std::string(bytes.begin(), bytes.end());
}

std::string PictureHost::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}
