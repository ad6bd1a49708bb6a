#pragma once

#include <string>
#include <string_view>

// Salted scrypt hashes ("scrypt$N$r$p$salt$hash", Base64 parts) through OpenSSL's KDF.
namespace cfserver {

std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view password, std::string_view stored);
// A short-lived secret (SMS code) bound to its phone; keyed SHA-256, not a slow hash.
std::string digestCode(std::string_view phone, std::string_view code);
std::string randomDigits(int count);
std::string randomToken(int bytes);

}  // namespace cfserver
