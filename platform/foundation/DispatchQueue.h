#pragma once

#include <functional>
#include <memory>
#include <string>

// The three kinds of queue the system uses: the main queue (the main run loop), the global queue
// (a pool of worker threads) and serial queues (one task at a time, in order, on the pool).
class DispatchQueue final {
 public:
  using Task = std::function<void()>;
  enum class Kind { Main, Global, Serial };
  enum class Priority { High, Default, Low, Background };

  static DispatchQueue& main();
  static DispatchQueue& global(Priority priority = Priority::Default);
  static std::shared_ptr<DispatchQueue> createSerial(std::string label);

  void async(Task task);
  // Runs `task` and waits for it; on the main queue from the main thread it runs at once.
  void sync(const Task& task);
  // Runs `task` on this queue once `seconds` have passed on the clock.
  void after(double seconds, Task task);

  Kind kind() const { return kind_; }
  const std::string& label() const { return label_; }
  // True on a thread that is running a task of this queue (the main thread for the main queue).
  bool isCurrent() const;

  // Whether the pool has queued or running work, or external work is under way;
  // RunLoop::runUntilIdle waits for it.
  static bool workersBusy();
  // Work on threads of their own (the URL loader's transfers) that counts as busy workers until it
  // ends; end after posting the results to the main queue.
  static void beginExternalWork();
  static void endExternalWork();

  ~DispatchQueue();
  DispatchQueue(Kind kind, std::string label);
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

 private:
  struct SerialState;
  void drainSerial();

  Kind kind_;
  std::string label_;
  std::shared_ptr<SerialState> serial_;
};

// The familiar spellings, for code that reads like the design.
inline void dispatch_async_main(DispatchQueue::Task task) { DispatchQueue::main().async(std::move(task)); }
inline void dispatch_async_global(DispatchQueue::Task task) { DispatchQueue::global().async(std::move(task)); }
inline void dispatch_after_main(double seconds, DispatchQueue::Task task) {
  DispatchQueue::main().after(seconds, std::move(task));
}
