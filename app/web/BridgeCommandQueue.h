#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ValueFwd.h"

class BridgeCommand;
class CDVViewController;

// The commands fetched from one container's page, run on the main thread in arrival order, in slices
// of 0.008 s. Long batches are parsed on a global queue while later batches wait their turn.
class BridgeCommandQueue final : public std::enable_shared_from_this<BridgeCommandQueue> {
 public:
  // Batches of at least this many characters (UTF-16 units) are parsed off the main thread.
  static constexpr std::size_t kBackgroundParseLength = 4096;
  static constexpr double kSliceSeconds = 0.008;

  explicit BridgeCommandQueue(CDVViewController* viewController);
  ~BridgeCommandQueue();

  // The container goes away: nothing runs any more.
  void dispose();

  void enqueueCommandBatch(const std::string& batch);
  // Asks the page for the commands it queued and enqueues them.
  void fetchCommandsFromJs();
  void executePending();
  bool currentlyExecuting() const { return startExecutionTime_ > 0; }

  // The request channel's poke with request number `rc`.
  // `fetched`: the commands the page's process already took for this poke, which then need no fetch.
  void processXhrExecBridgePoke(std::int64_t rc, const std::optional<std::string>& fetched = std::nullopt);
  void resetRequestId() { lastCommandQueueFlushRequestId_ = 0; }
  std::int64_t lastRequestId() const { return lastCommandQueueFlushRequestId_; }

 private:
  struct Holder {
    std::mutex mutex;
    bool parsed = false;
    std::vector<Value> entries;
  };
  static std::vector<Value> parseBatch(const std::string& batch);
  bool execute(const BridgeCommand& command);
  void scheduleExecution();

  CDVViewController* viewController_;
  std::deque<std::shared_ptr<Holder>> queue_;
  double startExecutionTime_ = 0;
  std::int64_t lastCommandQueueFlushRequestId_ = 0;
};
