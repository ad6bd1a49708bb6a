#pragma once

#include <openssl/ssl.h>

#include <string>

#include "server/Options.h"
#include "server/Wire.h"

// What the server reads and opens once, at its start: the deployment file, one-line secrets, the
// listening socket and the TLS context.
namespace cfserver {

// The file's JSON object; throws with one clear line.
Json readJsonFile(const std::string& path);
// The deployment's non-empty text "server"/`key`; throws with one clear line.
std::string required(const Json& deployment, const char* key);
// The file's first line, not empty; throws naming `what`.
std::string firstLineOf(const std::string& path, const char* what);
// A socket bound to host and port (0: any free one) and listening; throws with one clear line.
int listenOn(const std::string& host, int port);
int portOf(int socket);
// The server's TLS context from --tls-cert and --tls-key; throws with one clear line.
SSL_CTX* tlsContext(const Options& options);

}  // namespace cfserver
