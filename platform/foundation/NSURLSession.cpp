#include "platform/foundation/NSURLSession.h"

#include <future>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/URLLoader.h"
#include "platform/foundation/URLTransfer.h"

namespace {

class DataTask final : public NSURLSession::Task {
 public:
  explicit DataTask(std::weak_ptr<URLTransfer> transfer) : transfer_(std::move(transfer)) {}

  void cancel() override {
    if (auto transfer = transfer_.lock()) URLLoader::shared().cancel(std::move(transfer));
  }

 private:
  std::weak_ptr<URLTransfer> transfer_;  // the loader owns it while it runs
};

}  // namespace

NSURLSession& NSURLSession::sharedSession() {
  static auto* session = new NSURLSession();
  return *session;
}

std::shared_ptr<NSURLSession::Task> NSURLSession::dataTask(const NSURLRequest& request,
                                                           Completion completion) {
  // Counts as work in flight until the completion is on the main queue, so runUntilIdle waits for it.
  DispatchQueue::beginExternalWork();
  auto transfer =
      std::make_shared<URLTransfer>(request, [completion = std::move(completion)](URLResult&& result) {
        auto shared = std::make_shared<URLResult>(std::move(result));
        DispatchQueue::main().async([completion, shared] {
          if (completion) completion(shared->body, shared->response, shared->error);
        });
        DispatchQueue::endExternalWork();
      });
  auto task = std::make_shared<DataTask>(transfer);
  URLLoader::shared().start(std::move(transfer));
  return task;
}

Data NSURLSession::sendSynchronousRequest(const NSURLRequest& request, NSHTTPURLResponse* response,
                                          std::optional<NSError>* error) {
  std::promise<URLResult> promise;
  auto future = promise.get_future();
  URLLoader::shared().start(std::make_shared<URLTransfer>(
      request, [&promise](URLResult&& result) { promise.set_value(std::move(result)); }));
  URLResult result = future.get();
  if (response) *response = std::move(result.response);
  if (error) *error = std::move(result.error);
  return std::move(result.body);
}

void NSURLSession::setAdditionalCAFile(const std::string& path) { URLTransfer::setAdditionalCAFile(path); }

std::string NSURLSession::additionalCAFile() { return URLTransfer::additionalCAFile(); }
