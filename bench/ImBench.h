#pragma once

#include <memory>
#include <string>

#include "platform/services/im/IMClient.h"
#include "tests/support/prosody/ProsodyServer.h"

// The private Prosody the IM benchmarks share (one per run), and a kit client signed in to it. It
// goes at exit, after every client made once it was there, and takes its folder with it.
inline ProsodyServer& benchProsody() {
  static ProsodyServer server;
  return server;
}

// A new account `user` (password "pw") and a client signed in as it, its store under `storeFolder`;
// nothing when the sign-in failed.
inline std::unique_ptr<IMClient> signInToBenchProsody(const std::string& user, const std::string& storeFolder) {
  benchProsody().createAccount(user, "pw");
  auto client = IMClient::create();
  client->initializeSDKWithOptions(benchProsody().clientOptions(storeFolder + "/" + user));
  if (client->login(user, "pw")) return nullptr;
  return client;
}
