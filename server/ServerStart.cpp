/*
 * Turns files and options into what the server needs at its start: parsed JSON, one-line texts, a
 * listening socket and a TLS context. The helpers throw std::runtime_error when an input cannot be
 * used, so their callers need not test for empty results. The last function goes the other way: it
 * reads the deployment file and returns a changed copy as text, with hosts, storage and chat
 * settings pointing clients at this server.
 */
#include "server/ServerStart.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "server/AppServer.h"

namespace cfserver {

Json readJsonFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the deployment file " + path);
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, malformed text gives a discarded value, which is no object either,
  // so the one check below covers both cases.
  Json value = Json::parse(text.str(), nullptr, false);
  if (!value.is_object()) throw std::runtime_error("the deployment file " + path + " is not a JSON object");
  return value;
}

std::string required(const Json& deployment, const char* key) {
  const auto server = deployment.find("server");
  // The order matters: indexing a const JSON object by a key it lacks is undefined, so contains
  // must come before the lookups.
  if (server == deployment.end() || !server->is_object() || !server->contains(key) || !(*server)[key].is_string() ||
      (*server)[key].get<std::string>().empty()) {
    throw std::runtime_error(std::string("the deployment file has no server/") + key);
  }
  return (*server)[key].get<std::string>();
}

std::string firstLineOf(const std::string& path, const char* what) {
  std::ifstream in(path);
  std::string line;
  // Only the newline is removed; spaces around the text remain part of the result.
  if (!in || !std::getline(in, line) || line.empty()) throw std::runtime_error(std::string("cannot read ") + what + " from " + path);
  return line;
}

int listenOn(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    throw std::runtime_error("cannot listen on " + host + ":" + service);
  }
  int listening = -1;
  // Tries the resolved addresses in turn and stops at the first that binds and listens, so a host
  // with several addresses is served on one of them.
  for (addrinfo* each = found; each && listening < 0; each = each->ai_next) {
    listening = ::socket(each->ai_family, each->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, each->ai_protocol);
    if (listening < 0) continue;
    // Lets a restarted server bind while connections of the previous run still linger in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Many clients connecting at once must not overflow the queue: a dropped connection waits a second.
    if (::bind(listening, each->ai_addr, each->ai_addrlen) != 0 || ::listen(listening, SOMAXCONN) != 0) {
      ::close(listening);
      // Marks this address as failed, so that the loop goes on and the check after it can tell
      // that none worked.
      listening = -1;
    }
  }
  ::freeaddrinfo(found);
  if (listening < 0) throw std::runtime_error("cannot listen on " + host + ":" + service);
  return listening;
}

// Tells which port the system chose when listenOn was given 0. The port is kept in network byte
// order, hence ntohs.
int portOf(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

SSL_CTX* tlsContext(const Options& options) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  // The steps run in this order because the final check compares the private key with the
  // certificate loaded before it. The first failure skips the rest.
  if (!context || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate_chain_file(context, options.tlsCert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, options.tlsKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context) != 1) {
    // Also reached when no context could be made; SSL_CTX_free accepts null.
    SSL_CTX_free(context);
    throw std::runtime_error("cannot use the TLS certificate " + options.tlsCert);
  }
  // An answer is written as the socket takes it, from a buffer that may move between tries.
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return context;
}

std::string clientDeploymentFor(const std::string& deploymentFile, const std::string& publicUrl,
                                const ImServerSettings& im) {
  Json deployment = readJsonFile(deploymentFile);
  std::string host = publicUrl;
  for (const char* scheme : {"http://", "https://"}) {
    // rfind from position 0 matches only a prefix, so a scheme further inside the text is left
    // alone.
    if (host.rfind(scheme, 0) == 0) host.erase(0, std::string(scheme).size());
  }
  // The domain drops the port that host keeps: "box:8443" gives "box", and a host without a colon
  // is taken whole.
  const std::string domain = host.substr(0, host.find(':'));
  deployment["server"]["cloud_domain"] = domain;
  // A list of pairs that each begin with a string becomes a JSON object. All three environments
  // lead to this server, whichever the client selects.
  deployment["server"]["hosts"] = {{"production", host}, {"prerelease", host}, {"test", host}};
  // The client's first start picks the scheme this server speaks.
  deployment["server"]["https_default"] = publicUrl.rfind("https://", 0) == 0;
  // Uploads go to this server, path style, and are read back under /objects.
  Json& storage = deployment["object_storage"];
  storage["endpoint"] = publicUrl;
  storage["addressing"] = "path";
  if (storage.contains("environments") && storage["environments"].is_object()) {
    for (auto& [name, environment] : storage["environments"].items()) {
      // Each environment keeps its bucket, which becomes the last part of its address; without one
      // the address ends in "/objects/".
      if (environment.is_object()) environment["public_url"] = publicUrl + "/objects/" + environment.value("bucket", "");
    }
  }
  // The mine tab's customer service opens this server's page.
  deployment["customer_service"]["page"] = publicUrl + "/kf/index.html";
  if (im.enabled()) {
    // Merged, so the client keeps the IM app keys of its own deployment.
    Json& section = deployment["im"];
    // A missing section was just created as null, and update needs an object.
    if (!section.is_object()) section = Json::object();
    section.update({{"host", im.host}, {"port", im.port}, {"domain", im.domain}, {"muc_domain", im.rooms()}});
  }
  return deployment.dump(2) + "\n";
}

}  // namespace cfserver
