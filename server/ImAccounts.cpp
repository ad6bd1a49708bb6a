#include "server/ImAccounts.h"

#include <fcntl.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "server/Passwords.h"
#include "server/Wire.h"

namespace cfserver {

std::string loadOrMakeKey(const std::string& path, const std::string& what) {
  std::ifstream in(path);
  std::string secret;
  if (in && std::getline(in, secret) && secret.size() >= 32) return secret;
  if (in) throw std::runtime_error(what + " " + path + " holds no key");
  secret = randomToken(32);
  const std::string line = secret + "\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (fd >= 0) ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + what + " " + path);
  return secret;
}

std::string loadImSecret(const std::string& path) { return loadOrMakeKey(path, "the IM key file"); }

std::string imPasswordFor(std::string_view secret, std::string_view imUser) {
  const std::string message = "im-password:" + std::string(imUser);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
  return hexOf({reinterpret_cast<const char*>(digest), 24});
}

int provisionImAccounts(Database& db, ImAdmin& admin, std::string_view secret) {
  const ImServerSettings& im = admin.settings();
  // Names the IM server and the key, not the key itself.
  const std::string mark =
      imPasswordFor(secret, "server:" + im.host + ":" + std::to_string(im.port) + "/" + im.domain)
          .substr(0, 16);
  int count = 0;
  for (const Row& row :
       db.query("SELECT id, im_user_id FROM users WHERE im_user_id <> '' AND im_provisioned <> ? ORDER BY id",
                {mark})) {
    const std::string user = row.text(1);
    // A name that cannot be an XMPP local part gets no account (and IM stays off for that user).
    if (!validImName(user)) continue;
    admin.provisionAccount(user, imPasswordFor(secret, user));
    db.execute("UPDATE users SET im_provisioned = ? WHERE id = ?", {mark, row.integer(0)});
    ++count;
  }
  return count;
}

}  // namespace cfserver
