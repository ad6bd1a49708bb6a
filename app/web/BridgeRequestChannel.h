#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CDVViewController;
struct WebSchemeRequest;
struct WebSchemeResponse;

// The third page-to-native signal: the pages' "/!gap_exec" requests, matched to their container by the
// "vc" header or the number in the User-Agent. Also answers "assets-library://" addresses, and with 401
// a container page's requests its allowed-address list refuses. A request whose named container is not
// the one whose web view sent it is refused with 401.
class BridgeRequestChannel final {
 public:
  static BridgeRequestChannel& sharedInstance();

  // Every registration installs the channel's hooks.
  void registerViewController(std::int64_t number, std::weak_ptr<CDVViewController> viewController);
  void unregisterViewController(std::int64_t number);
  // The registered container of that number, when it is still there.
  std::shared_ptr<CDVViewController> viewController(std::int64_t number);

  // Reads a photo-library asset for "assets-library://" requests (404 without one). `container` is
  // the number of the registered container whose web view asked, nothing for any other view.
  using AssetLoader = std::function<WebSchemeResponse(const std::string& url, std::optional<std::int64_t> container)>;
  void setAssetLoader(AssetLoader loader);

  // A request of the web view: answered here, or nothing to let it go on.
  std::optional<WebSchemeResponse> handle(const WebSchemeRequest& request);

 private:
  std::shared_ptr<CDVViewController> controllerFor(const WebSchemeRequest& request);
  std::optional<std::int64_t> senderNumber(const WebSchemeRequest& request);

  std::mutex mutex_;
  std::map<std::int64_t, std::weak_ptr<CDVViewController>> controllers_;
  std::shared_ptr<AssetLoader> assetLoader_;
};
