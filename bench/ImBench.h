#pragma once

#include <memory>
#include <string>

#include "platform/services/im/IMClient.h"
#include "tests/support/prosody/ProsodyServer.h"

// The private Prosody the IM benchmarks share (one per run), and a kit client signed in to it.
inline ProsodyServer& benchProsody() {
  static ProsodyServer* server = new ProsodyServer();
  return *server;
}

// A new account `user` (password "pw") and a client signed in as it, its store under `storeFolder`;
// nothing when the sign-in failed.
inline std::unique_ptr<IMClient> signInToBenchProsody(const std::string& user, const std::string& storeFolder) {
  benchProsody().createAccount(user, "pw");
  auto client = IMClient::create();
  IMOptions options;
  options.appkey = "1100000000000000#chengfan";
  options.domain = benchProsody().domain();
  options.chatServer = ProsodyServer::host();
  options.chatPort = benchProsody().c2sPort();
  options.allowPlainOnLoopback = true;
  options.storeDirectory = storeFolder + "/" + user;
  client->initializeSDKWithOptions(options);
  if (client->login(user, "pw")) return nullptr;
  return client;
}
