#pragma once

#include <string>
#include <string_view>

// Salted scrypt hashes ("scrypt$N$r$p$salt$hash", Base64 parts) through OpenSSL's KDF.
namespace cfserver {

std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view password, std::string_view stored);
// A short-lived secret (SMS code) bound to its phone: HMAC-SHA-256 under the server's own key, so a
// copy of the database does not give the codes away (four digits try out in no time).
std::string digestCode(std::string_view key, std::string_view phone, std::string_view code);
bool sameDigest(std::string_view a, std::string_view b);
std::string randomDigits(int count);
std::string randomToken(int bytes);

}  // namespace cfserver
