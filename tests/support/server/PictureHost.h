#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/foundation/ValueFwd.h"

namespace httplib {
class Server;
}

// Pictures served from 127.0.0.1 on a port of its own, for the image loader: the bytes given for a
// path, 404 for anything else. Unlike the app server it asks for no access token.
class PictureHost {
 public:
  PictureHost();
  ~PictureHost();
  PictureHost(const PictureHost&) = delete;
  PictureHost& operator=(const PictureHost&) = delete;

  void setPicture(const std::string& path, const Data& bytes);
  std::string url(const std::string& path) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> pictures_;
};
