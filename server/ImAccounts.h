#pragma once

#include <string>
#include <string_view>

#include "server/Database.h"
#include "server/ImAdmin.h"

// The users' IM accounts. An IM password is never stored: it is derived from the user's IM name
// under a server key kept in its own file (not in the database), so a copy of the database alone
// yields none, and a new key with a restart re-provisions every account.
namespace cfserver {

// Reads the key file; makes it (random, readable by the owner only) when it is missing.
// A key kept in `path` (one line, readable by the owner only), made on first use; `what` names it in errors.
std::string loadOrMakeKey(const std::string& path, const std::string& what);
std::string loadImSecret(const std::string& path);
std::string imPasswordFor(std::string_view secret, std::string_view imUser);

// Gives every user with an IM name an account with its password (made, or its password set), unless
// it was given one already on this IM server under this key; the number provisioned now. ImError
// when the IM server refuses or cannot be reached (those provisioned so far stay marked).
int provisionImAccounts(Database& db, ImAdmin& admin, std::string_view secret);

}  // namespace cfserver
