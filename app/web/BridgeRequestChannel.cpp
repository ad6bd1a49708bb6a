#include "app/web/BridgeRequestChannel.h"

#include <glib.h>

#include <cstdio>
#include <functional>
#include <string>

#include "app/web/BridgeCommandQueue.h"
#include "app/web/CDVViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/hybrid/Whitelist.h"
#include "platform/webkit/WebExtensionProtocol.h"
#include "platform/webkit/WebURLSchemeHandler.h"

namespace {

std::optional<std::int64_t> parseNumber(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::stoll(text);
}

// The digits after the last "(" of the agent, where the container put its number.
std::optional<std::int64_t> numberFromUserAgent(const std::string& agent) {
  const auto open = agent.rfind('(');
  if (open == std::string::npos) return std::nullopt;
  std::string digits;
  for (std::size_t i = open + 1; i < agent.size() && agent[i] >= '0' && agent[i] <= '9'; ++i) digits += agent[i];
  return parseNumber(digits);
}

bool isExecPath(const std::string& url) {
  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return false;
  const char* path = g_uri_get_path(parsed);
  const bool match = path && std::string(path) == WebExtensionProtocol::kExecPath;
  g_uri_unref(parsed);
  return match;
}

}  // namespace

BridgeRequestChannel& BridgeRequestChannel::sharedInstance() {
  static BridgeRequestChannel channel;
  return channel;
}

void BridgeRequestChannel::registerViewController(std::int64_t number, std::weak_ptr<CDVViewController> viewController) {
  {
    std::lock_guard lock(mutex_);
    controllers_[number] = std::move(viewController);
  }
  // The hooks are process-wide slots that others may have taken meanwhile: a container that registers
  // must get its requests, so they are put in place at every registration.
  WebURLSchemeHandler::setExecInterceptor([](const WebSchemeRequest& request) {
    return BridgeRequestChannel::sharedInstance().handle(request);
  });
  WebURLSchemeHandler::registerScheme("assets-library", [](const WebSchemeRequest& request) {
    auto& channel = BridgeRequestChannel::sharedInstance();
    std::shared_ptr<AssetLoader> loader;
    {
      std::lock_guard lock(channel.mutex_);
      loader = channel.assetLoader_;
    }
    if (!loader) return WebSchemeResponse{404, "text/plain", {}, {}};
    return (*loader)(request.url, channel.senderNumber(request));
  });
}

void BridgeRequestChannel::unregisterViewController(std::int64_t number) {
  std::lock_guard lock(mutex_);
  controllers_.erase(number);
}

std::shared_ptr<CDVViewController> BridgeRequestChannel::viewController(std::int64_t number) {
  std::lock_guard lock(mutex_);
  const auto it = controllers_.find(number);
  return it == controllers_.end() ? nullptr : it->second.lock();
}

void BridgeRequestChannel::setAssetLoader(AssetLoader loader) {
  std::lock_guard lock(mutex_);
  assetLoader_ = loader ? std::make_shared<AssetLoader>(std::move(loader)) : nullptr;
}

std::optional<std::int64_t> BridgeRequestChannel::senderNumber(const WebSchemeRequest& request) {
  auto sender = request.sender.lock();
  if (!sender) return std::nullopt;
  std::lock_guard lock(mutex_);
  for (const auto& [number, weak] : controllers_) {
    auto controller = weak.lock();
    if (controller && controller->isViewLoaded() && controller->webView() == sender) return number;
  }
  return std::nullopt;
}

std::shared_ptr<CDVViewController> BridgeRequestChannel::controllerFor(const WebSchemeRequest& request) {
  std::optional<std::int64_t> number =
      request.hasHeader("vc") ? parseNumber(request.header("vc")) : numberFromUserAgent(request.header("User-Agent"));
  if (!number) return nullptr;
  std::lock_guard lock(mutex_);
  auto it = controllers_.find(*number);
  if (it == controllers_.end()) return nullptr;
  auto controller = it->second.lock();
  return controller && controller->isViewLoaded() ? controller : nullptr;
}

std::optional<WebSchemeResponse> BridgeRequestChannel::handle(const WebSchemeRequest& request) {
  auto controller = controllerFor(request);
  if (!controller) return std::nullopt;
  // A request its page's process sent ahead was acted on (and logged) then; it is only answered now.
  const bool act = !request.sentAhead;
  // The number is the page's claim; the engine knows which view sent the request. A page must not run
  // commands in, or borrow the allowed addresses of, another container.
  if (request.sender.expired() || request.sender.lock() != controller->webView()) {
    if (act) {
      std::fprintf(stderr, "bridge: refused a request naming container %lld: it came from another web view\n",
                   static_cast<long long>(controller->containerNumber()));
    }
    return WebSchemeResponse{401, "text/plain", {}, {}};
  }
  if (!isExecPath(request.url)) {
    // Handed over by the web process as refused; decided again here from the container's own list.
    const Whitelist& list = controller->whitelist();
    char* scheme = g_uri_parse_scheme(request.url.c_str());
    const bool covered = scheme && list.schemeIsAllowed(scheme);
    g_free(scheme);
    if (!covered || list.URLIsAllowed(request.url)) return std::nullopt;
    const std::string text = list.errorStringForURL(request.url);
    return WebSchemeResponse{401, "text/plain", {}, Data(text.begin(), text.end())};
  }
  if (!request.hasHeader("rc")) {
    if (act) std::fprintf(stderr, "bridge: \"/!gap_exec\" request without \"rc\"\n");
    return std::nullopt;
  }
  std::weak_ptr<CDVViewController> weak = controller;
  // On the main thread the commands run at once (the request is usually the copy its page's process
  // sent ahead as a message), unless the page waits for a decision and could answer no script then;
  // otherwise they wait for the loop.
  const auto run = [&controller](std::function<void()> work) {
    if (RunLoop::isMainThread() && !controller->webView()->waitsForDecision()) {
      work();
    } else {
      RunLoop::post(std::move(work));
    }
  };
  const std::string commands = request.header("cmds");
  if (!commands.empty()) {
    if (act) {
      run([weak, commands] {
        if (auto vc = weak.lock()) {
          vc->commandQueue()->enqueueCommandBatch(commands);
          vc->commandQueue()->executePending();
        }
      });
    }
    return std::nullopt;  // the page ignores what becomes of it
  }
  if (act) {
    const std::int64_t rc = parseNumber(request.header("rc")).value_or(0);
    run([weak, rc, fetched = request.fetched] {
      if (auto vc = weak.lock()) vc->commandQueue()->processXhrExecBridgePoke(rc, fetched);
    });
  }
  return WebSchemeResponse{200, "text/plain", {}, {}};
}
