#pragma once

#include <httplib.h>

#include <string>

namespace cfserver {

// GET /objects/<bucket>/<key>: a stored object under `root`, sent from its file as the client takes it.
// One range is answered (206), clamped to the object; one that starts past its end gets 416 with the
// object's length. An address is sent only so many objects at once (503 past that: Front::takeDownload).
void serveObject(const std::string& root, const httplib::Request& in, httplib::Response& out);

}  // namespace cfserver
