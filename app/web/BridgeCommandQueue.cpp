#include "app/web/BridgeCommandQueue.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <optional>

#include "app/core/ConsoleLog.h"
#include "app/web/BridgeCommand.h"
#include "app/web/BridgeCommandDelegate.h"
#include "app/web/BridgePlugin.h"
#include "app/web/BridgeScripts.h"
#include "app/web/CDVViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/webkit/UIWebView.h"

namespace {

// Slices are real time: the manual clock of tests must not stretch or squeeze them.
double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::size_t utf16Length(const std::string& text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) units += (c >= 0xF0) ? 2 : 1;
  }
  return units;
}

std::string cut(const std::string& text) { return text.size() > 1024 ? text.substr(0, 1024) + "[...]" : text; }

}  // namespace

BridgeCommandQueue::BridgeCommandQueue(CDVViewController* viewController) : viewController_(viewController) {}
BridgeCommandQueue::~BridgeCommandQueue() = default;

void BridgeCommandQueue::dispose() {
  viewController_ = nullptr;
  queue_.clear();
}

std::vector<Value> BridgeCommandQueue::parseBatch(const std::string& batch) {
  // A batch that does not parse is dropped whole; one that is not an array of entries, too. Either way
  // the queue goes on with the next batch. The page's text stays out of the log.
  // The shared reader refuses nesting deeper than any real batch, and the entries are moved out, not
  // copied: a copy recurses once per level on this worker's stack.
  std::optional<Value> parsed = Values::parseJSON(batch);
  if (!parsed) {
    std::fprintf(stderr, "bridge: command batch of %zu bytes is not JSON or nested too deep\n", batch.size());
    return {};
  }
  if (!parsed->is_array()) {
    std::fprintf(stderr, "bridge: command batch of %zu bytes is not an array\n", batch.size());
    return {};
  }
  std::vector<Value> entries;
  entries.reserve(parsed->size());
  for (auto& entry : *parsed) entries.push_back(std::move(entry));
  return entries;
}

void BridgeCommandQueue::enqueueCommandBatch(const std::string& batch) {
  if (batch.empty() || !viewController_) return;
  auto holder = std::make_shared<Holder>();
  queue_.push_back(holder);
  if (utf16Length(batch) >= kBackgroundParseLength) {
    std::weak_ptr<BridgeCommandQueue> weakSelf = weak_from_this();
    DispatchQueue::global().async([holder, batch, weakSelf] {
      auto entries = parseBatch(batch);
      {
        std::lock_guard lock(holder->mutex);
        holder->entries = std::move(entries);
        holder->parsed = true;
      }
      RunLoop::post([weakSelf] {
        if (auto self = weakSelf.lock()) self->executePending();
      });
    });
  } else {
    holder->entries = parseBatch(batch);
    holder->parsed = true;
  }
}

void BridgeCommandQueue::fetchCommandsFromJs() {
  if (!viewController_) return;
  auto webView = viewController_->webView();
  if (!webView) return;
  enqueueCommandBatch(webView->stringByEvaluatingJavaScriptFromString(BridgeScripts::fetch()));
}

void BridgeCommandQueue::scheduleExecution() {
  std::weak_ptr<BridgeCommandQueue> weakSelf = weak_from_this();
  RunLoop::post([weakSelf] {
    if (auto self = weakSelf.lock()) self->executePending();
  });
}

void BridgeCommandQueue::executePending() {
  if (startExecutionTime_ > 0) return;  // the running loop picks up what was added
  auto keep = shared_from_this();
  startExecutionTime_ = monotonicSeconds();
  while (!queue_.empty() && viewController_) {
    auto holder = queue_.front();
    Value entry;
    {
      std::lock_guard lock(holder->mutex);
      if (!holder->parsed) break;  // its parser posts a new execution
      if (holder->entries.empty()) {
        queue_.pop_front();
        continue;
      }
      entry = std::move(holder->entries.front());
      holder->entries.erase(holder->entries.begin());
      if (holder->entries.empty()) queue_.pop_front();
    }
    auto command = BridgeCommand::commandFromJson(entry);
    if (!command || !execute(*command)) {
      ConsoleLog::write("bridge: failed to call plug-in for entry: " + cut(entry.dump()));
    }
    if (!queue_.empty() && monotonicSeconds() - startExecutionTime_ > kSliceSeconds) {
      scheduleExecution();
      break;
    }
  }
  startExecutionTime_ = 0;
}

bool BridgeCommandQueue::execute(const BridgeCommand& command) {
  if (!command.className() || !command.methodName()) {
    std::fprintf(stderr, "bridge: command without service or action\n");
    return false;
  }
  auto delegate = viewController_ ? viewController_->commandDelegate() : nullptr;
  auto plugin = delegate ? delegate->getCommandInstance(*command.className()) : nullptr;
  if (!plugin) {
    ConsoleLog::write("bridge: no plug-in for service '" + *command.className() + "'");
    return false;
  }
  if (!plugin->hasAction(*command.methodName())) {
    ConsoleLog::write("bridge: no action '" + *command.methodName() + "' in service '" + *command.className() + "'");
    return false;
  }
  const double started = monotonicSeconds();
  try {
    plugin->execute(*command.methodName(), command);
  } catch (const std::exception& e) {
    ConsoleLog::write("bridge: action '" + *command.methodName() + "' threw: " + e.what());
  }
  const double elapsedMs = (monotonicSeconds() - started) * 1000;
  if (elapsedMs > 10) {
    std::fprintf(stderr, "bridge: THREAD WARNING: ['%s'] took '%.0f' ms; plug-ins should use a background thread\n",
                 command.className()->c_str(), elapsedMs);
  }
  return true;
}

void BridgeCommandQueue::processXhrExecBridgePoke(std::int64_t rc, const std::optional<std::string>& fetched) {
  // A page that started loading must poke with 1 first; older or repeated numbers are stale.
  if ((lastCommandQueueFlushRequestId_ != 0 || rc == 1) && lastCommandQueueFlushRequestId_ < rc) {
    lastCommandQueueFlushRequestId_ = rc;
    if (fetched) {
      enqueueCommandBatch(*fetched);
    } else {
      fetchCommandsFromJs();
    }
    executePending();
  } else if (fetched && !fetched->empty()) {
    // Taken from the page already (a poke of the page that was leaving as the next one started
    // loading): run like a batch the request carried rather than lose it.
    enqueueCommandBatch(*fetched);
    executePending();
  }
}
