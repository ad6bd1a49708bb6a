/*
 * Hands out turns for changing the process-wide user agent and works out the plain agent.
 * acquireLock issues a token and either runs the block or queues it; the holder calls setUserAgent
 * and then releaseLock, which passes the turn on through handOver. The turns and the cached agent
 * live in one shared LockState.
 */
#include "platform/hybrid/UserAgentUtil.h"

#include <glib.h>
#include <sys/utsname.h>

#include <cstdio>
#include <deque>
#include <nlohmann/json.hpp>

#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/webkit/UIWebView.h"

namespace {

constexpr const char* kAgentKey = "HybridOriginalUserAgent";
constexpr const char* kAgentMarkKey = "HybridOriginalUserAgentMark";

struct Waiter {
  std::int64_t token;
  std::function<void(std::int64_t)> block;
};

struct LockState {
  std::int64_t holder = 0;
  std::int64_t next = 0;
  std::deque<Waiter> waiting;
  std::string cachedAgent;
  std::string cachedMark;
};

LockState& lockState() {
  static LockState s;
  return s;
}

std::string deviceMark() {
  struct utsname name {};
  uname(&name);
  const char* const* languages = g_get_language_names();
  return std::string(name.machine) + " " + name.release + " " + (languages && languages[0] ? languages[0] : "C");
}

// The holder is set before the block is posted, so an acquireLock in between queues up instead of
// taking the turn. With 1 holding and 2 and 3 waiting, releasing 1 makes 2 the holder at once, and
// its block runs later.
void handOver() {
  auto& s = lockState();
  if (s.holder != 0 || s.waiting.empty()) return;
  Waiter next = std::move(s.waiting.front());
  s.waiting.pop_front();
  s.holder = next.token;
  // Run from the loop, not inside the releasing container's page event.
  RunLoop::post([next = std::move(next)] { next.block(next.token); });
}

}  // namespace

std::string UserAgentUtil::originalUserAgent() {
  auto& s = lockState();
  const std::string mark = deviceMark();
  // Memory is tried first, then the stored defaults, then the engine. A changed mark fails both
  // checks.
  if (!s.cachedAgent.empty() && s.cachedMark == mark) return s.cachedAgent;
  auto& defaults = NSUserDefaults::standardUserDefaults();
  std::string agent = defaults.stringForKey(kAgentKey);
  if (agent.empty() || defaults.stringForKey(kAgentMarkKey) != mark) {
    agent = UIWebView::engineUserAgent();
    defaults.setString(agent, kAgentKey);
    defaults.setString(mark, kAgentMarkKey);
  }
  s.cachedAgent = agent;
  s.cachedMark = mark;
  return agent;
}

std::int64_t UserAgentUtil::acquireLock(std::function<void(std::int64_t token)> block) {
  auto& s = lockState();
  const std::int64_t token = ++s.next;
  if (s.holder == 0 && s.waiting.empty()) {
    // Set before the call so the block can already use setUserAgent. The block runs before
    // acquireLock returns, so it must take the token from its argument.
    s.holder = token;
    block(token);
  } else {
    s.waiting.push_back({token, std::move(block)});
  }
  return token;
}

void UserAgentUtil::releaseLock(std::int64_t* token) {
  if (!token || *token == 0) return;
  auto& s = lockState();
  if (s.holder == *token) {
    s.holder = 0;
    handOver();
  } else {
    for (auto it = s.waiting.begin(); it != s.waiting.end(); ++it) {
      if (it->token == *token) {
        s.waiting.erase(it);
        break;
      }
    }
  }
  *token = 0;
}

void UserAgentUtil::setUserAgent(const std::string& value, std::int64_t lockToken) {
  auto& s = lockState();
  // A free turn has holder 0, so without the first test a token of 0 would pass as the holder.
  if (lockToken == 0 || lockToken != s.holder) {
    std::fprintf(stderr, "user agent: ignoring an agent set without the turn (token %lld)\n",
                 static_cast<long long>(lockToken));
    return;
  }
  NSUserDefaults::standardUserDefaults().registerDefaults(Value{{"UserAgent", value}});
  UIWebView::setDefaultUserAgent(value);
}

std::int64_t UserAgentUtil::currentHolder() { return lockState().holder; }
