#pragma once

#include <string>

#include "server/Actions.h"

namespace cfserver {

// Stores a usage report, "pv" (the device and build in use) or "events" (a batch of usage events),
// open to any client with the access token: only the fields the client sends are kept, each within
// the size it has there (an event's value is a page's to choose: only the body's bound holds it),
// within the day's budget of the client's address (`ServerSettings::usage`); reports past their age
// are deleted on the first report of each day.
Json recordUsageReport(ActionContext& context, const std::string& kind);

// Texts of a report are identifiers, versions and names: kept to this many UTF-16 units.
inline constexpr std::size_t kMaxReportText = 128;
// An event's id is the recording page's choice: kept to this many.
inline constexpr std::size_t kMaxEventId = 1024;
// The client sends its events in batches of 50.
inline constexpr std::size_t kMaxEventsABatch = 50;

}  // namespace cfserver
