#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "server/Database.h"
#include "server/ImAdmin.h"

// The users' IM accounts. Each user's IM password is random, kept in the database sealed under a
// key in its own file (not in the database), so a copy of the database alone yields none. It is
// replaced when the account password changes or a device is removed: the IM server is then given
// the new one, which ends every session signed in with the old.
namespace cfserver {

// A key kept in `path` (one line, readable by the owner only), made on first use; `what` names it in errors.
std::string loadOrMakeKey(const std::string& path, const std::string& what);
std::string loadImSecret(const std::string& path);

// The password sealed for this user (AES-256-GCM, the user's row bound in), and opened again;
// nullopt for a seal made under another key or for another user.
std::string sealImPassword(std::string_view secret, std::int64_t user, std::string_view password);
std::optional<std::string> openImPassword(std::string_view secret, std::int64_t user, std::string_view sealed);

// The user's IM password as kept; nullopt when none is (IM off for the user, or a new key).
std::optional<std::string> storedImPassword(Database& db, std::string_view secret, std::int64_t user);
// Gives the user a new random IM password, marked for the IM server; false (nothing changed) when
// the user has no IM name.
bool replaceImPassword(Database& db, std::string_view secret, std::int64_t user);

// At start: every user with an IM name gets a password when he has none readable, and the IM server
// is given each one it has not been given (on this IM server under this key); the number given now.
// ImError when the IM server refuses or cannot be reached (those given so far stay marked).
int provisionImAccounts(Database& db, ImAdmin& admin, std::string_view secret);

// Gives the IM server the passwords replaced while the app server runs, on a thread of its own, so
// that no request waits on the IM server. One it cannot give stays marked and is tried again later
// (and at the next start): a change is never lost.
class ImPasswordPusher final {
 public:
  // Runs its work as one write (the server's writers).
  using Write = std::function<void(const std::function<void(Database&)>&)>;
  ImPasswordPusher(ImAdmin& admin, std::string secret, Write write);
  ~ImPasswordPusher();
  ImPasswordPusher(const ImPasswordPusher&) = delete;
  ImPasswordPusher& operator=(const ImPasswordPusher&) = delete;

  // A replacement was committed: pushed now rather than at the next retry.
  void wake();

 private:
  void run();
  bool pushPending();  // false when one could not be pushed

  ImAdmin& admin_;
  const std::string secret_;
  const Write write_;
  std::mutex mutex_;
  std::condition_variable wakeUp_;
  bool woken_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace cfserver
