/*
 * Keeps one random password per user for an XMPP server, encrypted in the database, and brings
 * that server into line with what is stored. The database comes first: a new password is sealed
 * and marked pending, and the mark is cleared only once the server has taken it. Two paths clear
 * it: provisionImAccounts walks through the users in one call, while ImPasswordPusher works on its
 * own thread, woken by wake() and retrying after failures. Sealing, opening and the mark of a
 * provisioned server all derive from one secret, which is read from a key file or made there.
 */
#include "server/ImAccounts.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "server/Log.h"
#include "server/Passwords.h"
#include "server/Wire.h"

namespace cfserver {

namespace {

// After the prefix a seal is the hex of nonce, ciphertext and tag, in that order. A password of 10
// bytes therefore takes 3 + 2 * (12 + 10 + 16) = 79 characters.
constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;
constexpr const char* kSealPrefix = "v1:";
// A push the IM server did not take is tried again after this long, doubling up to the longest.
constexpr std::chrono::seconds kFirstRetry{5};
constexpr std::chrono::seconds kLongestRetry{300};

// Returns the 32 raw bytes of an HMAC-SHA256. Different messages give unrelated results, so one
// secret can serve both the sealing key and the provision mark.
std::string keyed(std::string_view secret, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// Takes lower-case digits only; an upper-case one, another character or an odd length gives
// nullopt. "1f" becomes 1 * 16 + 15 = 31.
std::optional<std::string> bytesOfHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// Frees the context on each way out, including the throw in sealImPassword and the early return in
// openImPassword.
struct CipherContext {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(context); }
};

// The user's row is the additional data: a seal copied to another user's row does not open.
std::string boundTo(std::int64_t user) { return "im-password:user:" + std::to_string(user); }

// The digest's 32 bytes are exactly the key length AES-256 takes.
std::string sealKey(std::string_view secret) { return keyed(secret, "im-password-seal"); }

// Names the IM server and the key, not the key itself.
std::string provisionMark(std::string_view secret, const ImServerSettings& im) {
  // Sixteen hex digits, so 8 bytes of the digest. A change of host, port, domain or secret changes
  // the mark, which makes provisionImAccounts push every usable account again.
  return hexOf(keyed(secret, "server:" + im.host + ":" + std::to_string(im.port) + "/" + im.domain)).substr(0, 16);
}

std::string newPassword() { return randomToken(24); }

// Both branches set pending, so a replaced password counts as not yet given even if the one before
// it had been.
void keep(Database& db, std::string_view secret, std::int64_t user, const std::string& password) {
  db.execute(
      "INSERT INTO im_passwords (user, sealed, pending) VALUES (?, ?, 1)"
      " ON CONFLICT (user) DO UPDATE SET sealed = excluded.sealed, pending = 1",
      {user, sealImPassword(secret, user, password)});
}

}  // namespace

std::string loadOrMakeKey(const std::string& path, const std::string& what) {
  std::ifstream in(path);
  std::string secret;
  // The line must have at least 32 characters. A shorter one throws below instead of being
  // replaced, since seals made under another key would no longer open.
  if (in && std::getline(in, secret) && secret.size() >= 32) return secret;
  if (in) throw std::runtime_error(what + " " + path + " holds no key");
  secret = randomToken(32);
  const std::string line = secret + "\n";
  // An empty or unreadable file also gets here, because its stream has failed by then. O_EXCL
  // makes the open fail if the path exists, so no existing file is overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (fd >= 0) ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + what + " " + path);
  return secret;
}

std::string loadImSecret(const std::string& path) { return loadOrMakeKey(path, "the IM key file"); }

std::string sealImPassword(std::string_view secret, std::int64_t user, std::string_view password) {
  const std::string key = sealKey(secret);
  const std::string aad = boundTo(user);
  unsigned char nonce[kNonce];
  if (RAND_bytes(nonce, sizeof nonce) != 1) throw std::runtime_error("no random bytes for a seal");
  // GCM ciphertext is as long as its plaintext; the tag goes right behind it.
  std::vector<unsigned char> out(password.size() + kTag);
  CipherContext cipher;
  int length = 0, last = 0;
  // The order matters: the nonce length is set before key and nonce are given, the additional data
  // (null output) goes in before the text, and the tag exists only after the final call. The
  // text's update overwrites the `length` left by the additional data.
  const bool sealed =
      cipher.context && EVP_EncryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) == 1 &&
      EVP_EncryptInit_ex(cipher.context, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nonce) ==
          1 &&
      EVP_EncryptUpdate(cipher.context, nullptr, &length, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) == 1 &&
      EVP_EncryptUpdate(cipher.context, out.data(), &length, reinterpret_cast<const unsigned char*>(password.data()),
                        static_cast<int>(password.size())) == 1 &&
      EVP_EncryptFinal_ex(cipher.context, out.data() + length, &last) == 1 &&
      EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_GET_TAG, kTag, out.data() + length + last) == 1;
  if (!sealed) throw std::runtime_error("cannot seal an IM password");
  const std::string body(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(length + last) + kTag);
  return kSealPrefix + hexOf({reinterpret_cast<const char*>(nonce), kNonce}) + hexOf(body);
}

// Gives nullopt for a wrong prefix, bad hex, too few bytes, another secret or another user's seal
// alike; callers cannot tell these apart.
std::optional<std::string> openImPassword(std::string_view secret, std::int64_t user, std::string_view sealed) {
  const std::string_view prefix = kSealPrefix;
  if (sealed.substr(0, prefix.size()) != prefix) return std::nullopt;
  const auto bytes = bytesOfHex(sealed.substr(prefix.size()));
  if (!bytes || bytes->size() < kNonce + kTag) return std::nullopt;
  const std::string key = sealKey(secret);
  const std::string aad = boundTo(user);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
  const std::size_t textSize = bytes->size() - kNonce - kTag;
  // The spare byte keeps the buffer from being empty: with a null output pointer the update would
  // take the text for additional data.
  std::vector<unsigned char> plain(textSize + 1);
  std::vector<unsigned char> tag(data + kNonce + textSize, data + bytes->size());
  CipherContext cipher;
  int length = 0, last = 0;
  // The final call checks the tag, so the tag has to be set before it, and nothing decrypted is
  // returned unless that check passes.
  const bool opened =
      cipher.context && EVP_DecryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) == 1 &&
      EVP_DecryptInit_ex(cipher.context, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), data) ==
          1 &&
      EVP_DecryptUpdate(cipher.context, nullptr, &length, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) == 1 &&
      EVP_DecryptUpdate(cipher.context, plain.data(), &length, data + kNonce, static_cast<int>(textSize)) == 1 &&
      EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(cipher.context, plain.data() + length, &last) == 1;
  if (!opened) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(plain.data()), static_cast<std::size_t>(length + last));
}

std::optional<std::string> storedImPassword(Database& db, std::string_view secret, std::int64_t user) {
  const auto row = db.queryOne("SELECT sealed FROM im_passwords WHERE user = ?", {user});
  if (!row) return std::nullopt;
  return openImPassword(secret, user, row->text(0));
}

// Changes the database only; the IM server learns of it when the pending row is pushed. False
// means no such user or a name that can have no account, and nothing is written then.
bool replaceImPassword(Database& db, std::string_view secret, std::int64_t user) {
  const auto row = db.queryOne("SELECT im_user_id FROM users WHERE id = ?", {user});
  if (!row || !validImName(row->text(0))) return false;
  keep(db, secret, user, newPassword());
  return true;
}

int provisionImAccounts(Database& db, ImAdmin& admin, std::string_view secret) {
  const std::string mark = provisionMark(secret, admin.settings());
  int count = 0;
  for (const Row& row : db.query(
           "SELECT u.id, u.im_user_id, u.im_provisioned, p.sealed, COALESCE(p.pending, 1) FROM users u"
           " LEFT JOIN im_passwords p ON p.user = u.id WHERE u.im_user_id <> '' ORDER BY u.id")) {
    const std::int64_t user = row.integer(0);
    const std::string name = row.text(1);
    // A name that cannot be an XMPP local part gets no account (and IM stays off for that user).
    if (!validImName(name)) continue;
    std::optional<std::string> password = openImPassword(secret, user, row.text(3));
    bool pending = row.integer(4) != 0;
    if (!password) {
      // None kept yet (an older data folder's derived one, or a new key): a new one from now on.
      password = newPassword();
      // Stored before it is sent: if provisioning then fails, the row still holds this password as
      // pending.
      keep(db, secret, user, *password);
      pending = true;
    }
    // Skipped only when both hold: the password was taken, and by this same server under this
    // secret.
    if (!pending && row.text(2) == mark) continue;
    admin.provisionAccount(name, *password);
    db.execute("UPDATE users SET im_provisioned = ? WHERE id = ?", {mark, user});
    db.execute("UPDATE im_passwords SET pending = 0 WHERE user = ?", {user});
    ++count;
  }
  return count;
}

// The thread starts inside the initialiser list, so the members run() uses must be declared before
// thread_.
ImPasswordPusher::ImPasswordPusher(ImAdmin& admin, std::string secret, Write write)
    : admin_(admin), secret_(std::move(secret)), write_(std::move(write)), thread_([this] { run(); }) {}

// Waits for a push under way to end; stopping_ is looked at only between pushes.
ImPasswordPusher::~ImPasswordPusher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wakeUp_.notify_all();
  thread_.join();
}

// Several calls before the thread looks merge into one push. A call during a push is kept, as
// woken_ was cleared before that push began, and leads to another straight after.
void ImPasswordPusher::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  wakeUp_.notify_all();
}

void ImPasswordPusher::run() {
  std::chrono::seconds retry = kFirstRetry;
  bool failed = false;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const auto ready = [this] { return woken_ || stopping_; };
    // Marked ones wait for a wake-up, or after a failure for the retry.
    if (failed) {
      wakeUp_.wait_for(lock, retry, ready);
    } else {
      wakeUp_.wait(lock, ready);
    }
    if (stopping_) return;
    woken_ = false;
    // Released for the push, so that wake() does not block while the IM server is being talked to.
    lock.unlock();
    bool pushed = false;
    try {
      pushed = pushPending();
    } catch (const std::exception& error) {
      logLine(std::string("IM passwords: ") + error.what());
    }
    lock.lock();
    if (pushed) {
      failed = false;
      retry = kFirstRetry;
    } else {
      // Failures in a row wait 5, 10, 20, 40, 80, 160 and then 300 seconds. A wake-up cuts a wait
      // short, but a failure after it still doubles the next one.
      retry = failed ? std::min(retry * 2, kLongestRetry) : kFirstRetry;
      failed = true;
    }
  }
}

// Returns false only if the IM server failed for some user; an exception from write_ passes to
// run(), which treats it as a failure too. Seals that do not open and unusable names are skipped,
// stay pending and cause no retry.
bool ImPasswordPusher::pushPending() {
  struct Marked {
    std::int64_t user;
    std::string name;
    std::string sealed;
  };
  std::vector<Marked> marked;
  // The rows are copied out so that the calls to the IM server happen outside write_, which must
  // have run its function by the time it returns.
  write_([&](Database& db) {
    for (const Row& row : db.query("SELECT p.user, u.im_user_id, p.sealed FROM im_passwords p"
                                   " JOIN users u ON u.id = p.user WHERE p.pending <> 0 ORDER BY p.user")) {
      marked.push_back({row.integer(0), row.text(1), row.text(2)});
    }
  });
  bool all = true;
  for (const Marked& one : marked) {
    const auto password = openImPassword(secret_, one.user, one.sealed);
    if (!password || !validImName(one.name)) continue;
    try {
      try {
        admin_.changePassword(one.name, *password);
      } catch (const ImError&) {
        // An account the IM server lost is made again.
        admin_.provisionAccount(one.name, *password);
      }
    } catch (const ImError& error) {
      logLine("IM server: the IM password of user " + std::to_string(one.user) + " is not changed yet: " +
              error.what());
      // One user's failure does not hold up the others; the row stays pending for the next push.
      all = false;
      continue;
    }
    // Unless it was replaced again meanwhile: then that one is still to give.
    write_([&](Database& db) {
      // Each seal has a fresh random nonce, so comparing `sealed` detects a replacement. The newer
      // row then stays pending, yet this push still counts as done, so a replacement needs its own
      // wake().
      db.execute("UPDATE im_passwords SET pending = 0 WHERE user = ? AND sealed = ?", {one.user, one.sealed});
    });
    logLine("IM password changed on the IM server for user " + std::to_string(one.user));
  }
  return all;
}

}  // namespace cfserver
