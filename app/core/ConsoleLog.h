#pragma once

#include <cstddef>
#include <string>

// The console lines of the client (answers, results, addresses). Secrets and people's data never
// reach them: every line is written as lineFor gives it.
class ConsoleLog final {
 public:
  static constexpr std::size_t kMaxLineBytes = 600;

  static void write(const std::string& line);
  // The line as the console shows it: secrets (maskSecrets) and the values of personal JSON keys and
  // query parameters (phones, e-mails, device ids) as "***", e-mail addresses and phone numbers in
  // free text masked, and at most kMaxLineBytes bytes with a note of what was cut.
  static std::string lineFor(const std::string& text);
  static bool isPersonalName(const std::string& name);
  // A value known to be personal (what is typed in a phone field) as a line shows it: "***", as a
  // personal JSON key's value. Free-text masking keeps a number's last four digits, and a field's
  // every prefix would show the rest.
  static std::string personal(const std::string& value);
  // The text with the values of secret-bearing JSON keys and query parameters (passwords, codes,
  // tokens, secrets) replaced by "***".
  static std::string maskSecrets(const std::string& text);
  static bool isSecretName(const std::string& name);

  ConsoleLog() = delete;
};
