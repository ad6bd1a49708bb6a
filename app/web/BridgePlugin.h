#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

class BridgeCommand;
class BridgeCommandDelegate;
class CDVViewController;
class UIWebView;

// The base of every bridge plug-in: created once per container with its web view, then given the
// container and the command delegate. Actions are bound by name in the subclass's constructor.
class BridgePlugin : public std::enable_shared_from_this<BridgePlugin> {
 public:
  using Factory = std::function<std::shared_ptr<BridgePlugin>(const std::shared_ptr<UIWebView>& webView)>;

  // Plug-in classes by the names the configuration file maps services to.
  static void registerClass(const std::string& className, Factory factory);
  static std::shared_ptr<BridgePlugin> createWithClassName(const std::string& className,
                                                           const std::shared_ptr<UIWebView>& webView);

  explicit BridgePlugin(const std::shared_ptr<UIWebView>& webView);
  virtual ~BridgePlugin();
  BridgePlugin(const BridgePlugin&) = delete;
  BridgePlugin& operator=(const BridgePlugin&) = delete;

  // Runs once, right after the container has registered the plug-in.
  virtual void pluginInitialize() {}
  // The container goes away.
  virtual void dispose();
  virtual void onReset() {}
  virtual void onMemoryWarning() {}
  virtual void onAppTerminate() {}
  virtual bool hasPendingOperation() const { return false; }

  bool hasAction(const std::string& action) const;
  // Calls the action bound to `action` (letter case counts); false when there is none.
  bool execute(const std::string& action, const BridgeCommand& command);

  std::shared_ptr<UIWebView> webView() const { return webView_.lock(); }
  std::shared_ptr<CDVViewController> viewController() const { return viewController_.lock(); }
  std::shared_ptr<BridgeCommandDelegate> commandDelegate() const { return commandDelegate_.lock(); }
  void setViewController(std::weak_ptr<CDVViewController> viewController) { viewController_ = std::move(viewController); }
  void setCommandDelegate(std::weak_ptr<BridgeCommandDelegate> delegate) { commandDelegate_ = std::move(delegate); }

 protected:
  template <class T>
  void bindAction(const std::string& action, void (T::*method)(const BridgeCommand&)) {
    T* self = static_cast<T*>(this);
    actions_[action] = [self, method](const BridgeCommand& command) { (self->*method)(command); };
  }
  void bindAction(const std::string& action, std::function<void(const BridgeCommand&)> body) {
    actions_[action] = std::move(body);
  }

 private:
  std::weak_ptr<UIWebView> webView_;
  std::weak_ptr<CDVViewController> viewController_;
  std::weak_ptr<BridgeCommandDelegate> commandDelegate_;
  std::map<std::string, std::function<void(const BridgeCommand&)>> actions_;
};
