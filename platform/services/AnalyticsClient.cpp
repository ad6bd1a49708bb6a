/*
 * Records analytics calls in a local log, one JSON object per line, and can read them back.
 * Nothing is written until startWithAccountId has stored an account id. The recording methods
 * build a record and leave the check, the time stamp and the writing to append. One mutex guards
 * the account id and the writing.
 */
#include "platform/services/AnalyticsClient.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Value.h"

AnalyticsClient& AnalyticsClient::sharedInstance() {
  static AnalyticsClient client;
  return client;
}

std::string AnalyticsClient::logPath() { return Sandbox::library() + "/Analytics/events.log"; }

bool AnalyticsClient::startWithAccountId(const std::string& accountId) {
  if (accountId.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    accountId_ = accountId;
  }
  append({{"kind", "start"}, {"account_id", accountId}});
  return true;
}

bool AnalyticsClient::isStarted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !accountId_.empty();
}

void AnalyticsClient::setCustomDimension(int index, const std::string& name, const std::string& value) {
  append({{"kind", "dimension"}, {"index", index}, {"name", name}, {"value", value}});
}

void AnalyticsClient::trackEvent(const std::string& name, const Value& value) {
  append({{"kind", "event"}, {"name", name}, {"value", value}});
}

bool AnalyticsClient::handleOpenURL(const std::string& url) {
  std::string scheme;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (accountId_.empty()) return false;
    scheme = "ta" + accountId_ + "://";
  }
  if (url.rfind(scheme, 0) != 0) return false;
  append({{"kind", "open_url"}, {"url", url}});
  return true;
}

void AnalyticsClient::append(const Value& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (accountId_.empty()) return;
  Value line = record;
  line["time"] = NSDate::timeIntervalSince1970(NSDate::date());
  const auto text = Values::jsonText(line);
  if (!text) return;
  // With an error code a failed directory creation does not throw; the stream then fails to open
  // and the record is lost quietly.
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(logPath()).parent_path(), error);
  std::ofstream out(logPath(), std::ios::app);
  out << *text << '\n';
}

// A missing log gives an empty array, and lines that do not parse are skipped.
Value AnalyticsClient::recordedEvents() {
  Value events = Value::array();
  std::ifstream in(logPath());
  std::string line;
  while (std::getline(in, line)) {
    if (auto value = Values::parseJSON(line)) events.push_back(*value);
  }
  return events;
}

// Stops recording until the next start; the log written so far stays.
void AnalyticsClient::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  accountId_.clear();
}
