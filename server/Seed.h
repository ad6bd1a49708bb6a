#pragma once

#include <string>

#include "server/Database.h"

namespace cfserver {

// Fills the demo tenant when the database has no tenant yet; true when it did. The demo user's
// password is made at random and kept, readable by the owner only, in DATA/demo-sign-in.txt.
bool seedDemo(Database& db, const std::string& dataDir);
// The file tells the demo user's first password only while it still signs in: changed in the
// application since, the file says so instead (scripts/run shows the file).
void forgetChangedDemoPassword(Database& db, const std::string& dataDir);
// The line that tells a person how to sign in to the demo; "" when there is no demo.
std::string demoSignInText(const std::string& dataDir);

}  // namespace cfserver
