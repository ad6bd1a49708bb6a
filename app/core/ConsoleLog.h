#pragma once

#include <string>

// The console lines of the client (answers, results, addresses). Secrets never reach them:
// callers pass anything that came from or goes to a server through maskSecrets first.
class ConsoleLog final {
 public:
  static void write(const std::string& line);
  // The text with the values of secret-bearing JSON keys and query parameters (passwords, codes,
  // tokens, secrets) replaced by "***".
  static std::string maskSecrets(const std::string& text);
  static bool isSecretName(const std::string& name);

  ConsoleLog() = delete;
};
