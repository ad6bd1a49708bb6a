#pragma once

#include <httplib.h>

#include <string>

#include "server/Actions.h"
#include "server/Readers.h"

// What the tenant host serves beside the actions from the database, read on the reader connections:
// the people's avatars and the pages of pushed messages.
namespace cfserver {

// A picture made from the person's name, so seeded people have distinct avatars.
void serveAvatar(Readers& readers, const std::string& bmrUserId, httplib::Response& out);
// The picture a person uploaded, of that version.
void serveStoredAvatar(Readers& readers, const std::string& bmrUserId, const std::string& version,
                       httplib::Response& out);
// The page of a pushed message: sent on to the message's own page. Its serial number, not the
// caller, picks the message (a web page's request carries no session).
void serveMessagePage(Readers& readers, const ServerSettings& settings, const std::string& sn, httplib::Response& out);

}  // namespace cfserver
