#pragma once

#include <string>

// What the client is started with. The app key and the push certificate name are the service's
// own; the server fields say where the XMPP server of that app key is (a deployment setting).
struct IMOptions {
  std::string appkey;
  std::string apnsCertName;
  // The XMPP domain of the accounts and the address to reach it (empty host: the domain itself).
  std::string domain;
  std::string chatServer;
  int chatPort = 5222;
  // TLS is required unless the server is on loopback and this is set.
  bool allowPlainOnLoopback = false;
  // A PEM file of certificate authorities trusted for the server's certificate besides the system's
  // (empty: the system's only). The certificate must name the domain.
  std::string caFile;
  // The multi-user chat service of the domain (empty: "conference." + domain).
  std::string groupService;
  // The HTTP file upload service of the domain (empty: "upload." + domain).
  std::string uploadService;
  // Where the per-user local stores live (empty: Library/IMStore of the sandbox).
  std::string storeDirectory;
  // The resource every device of a user signs in with, so a second sign-in replaces the first.
  std::string resource = "mobile";
  // Messages are listed by the server's time stamp rather than by local insertion.
  bool sortMessageByServerTime = true;
  // How long a synchronous call waits for the server.
  double requestTimeoutSeconds = 20;
  // A server silent this long is pinged; one that answers nothing for `deadConnectionSeconds` after a
  // request went (or a connection attempt that is not through by then) is taken as gone and the
  // connection made again, as a frozen server or a dropped network path never closes it.
  double pingIntervalSeconds = 30;
  double deadConnectionSeconds = 15;
  // A message the server has not confirmed this long after it was handed over fails, so the user
  // can send it again; a file still going up is not counted.
  double sendTimeoutSeconds = 45;
};
