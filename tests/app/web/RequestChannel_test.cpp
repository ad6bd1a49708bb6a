/*
 * Opens container pages against a local web server and checks what their requests get back: a
 * bridge poke and an asset fetch after the process-wide hooks were replaced, then requests to an
 * allowed and to a refused host. A test prepares its pages, opens a container through the fixture
 * and runs a script that stores results in a global of the page. It then polls that global until
 * both results are in, and reads the server's request log to see what reached the network.
 */
#include "ChengfanPaths.h"
#include "app/web/BridgeRequestChannel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/web/CDVViewController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WebURLSchemeHandler.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {

class RequestChannelTest : public AppSandboxTest {
 protected:
  // The channel is shared by the whole process, so a loader left in it would answer asset requests
  // of later tests.
  void TearDown() override { BridgeRequestChannel::sharedInstance().setAssetLoader(nullptr); }

  std::shared_ptr<CDVViewController> open(const std::string& url) {
    auto vc = CDVViewController::create();
    vc->setStartPage(url);
    vc->loadViewIfNeeded();
    // A fresh web view's empty document can already be "complete", so the address must match too.
    EXPECT_TRUE(WebPageProbe::waitFor([&] {
      return WebPageProbe::read(*vc->webView(), "location.href") == url &&
             WebPageProbe::read(*vc->webView(), "document.readyState") == "complete";
    }));
    return vc;
  }

  WebTestServer server;
};

// The exec interceptor and the asset scheme are process-wide slots; whoever took them meanwhile, a
// container that registers afterwards still gets its pokes and assets.
TEST_F(RequestChannelTest, ContainerGetsItsRequestsEvenAfterTheHooksWereTakenMeanwhile) {
  server.setPage("/p.html", "<title>p</title>");
  auto first = open(server.url("/p.html"));
  // With the poke slot emptied and the scheme answering 418, a 200 for either can only follow from
  // the second container registering again.
  WebURLSchemeHandler::setExecInterceptor(nullptr);
  WebURLSchemeHandler::registerScheme("assets-library",
                                      [](const WebSchemeRequest&) { return WebSchemeResponse{418, "text/plain", {}, {}}; });
  BridgeRequestChannel::sharedInstance().setAssetLoader([](const std::string&, std::optional<std::int64_t>) {
    return WebSchemeResponse{200, "text/plain", {}, Data{'o', 'k'}};
  });

  auto second = open(server.url("/p.html"));
  UIWebView& page = *second->webView();
  // Failures are pushed as well, so the count reaches 2 either way and the comparison names the
  // one that failed.
  page.stringByEvaluatingJavaScriptFromString(
      "window.got=[];var x=new XMLHttpRequest();x.open('HEAD','/!gap_exec?1',true);"
      "x.setRequestHeader('vc','" + std::to_string(second->containerNumber()) + "');x.setRequestHeader('rc','1');"
      "x.setRequestHeader('cmds','');x.onloadend=function(){got.push('poke:'+x.status);};x.send();"
      "fetch('assets-library://asset/a.jpg').then(function(r){return r.text().then(function(t){got.push('asset:'+r.status+':'+t);});})"
      ".catch(function(){got.push('asset:error');});");
  ASSERT_TRUE(WebPageProbe::waitForValue(page, "got.length", "2"));
  EXPECT_EQ(WebPageProbe::read(page, "got.sort().join('|')"), "asset:200:ok|poke:200");
  EXPECT_TRUE(server.requestsFor("/!gap_exec").empty());
}

// A page of a container that allows only its own host: its request to another host of a covered
// scheme never reaches the network and gets 401 with the list's text; its own host loads normally.
TEST_F(RequestChannelTest, RefusedAddressOfACoveredSchemeIsAnswered401WithTheListsText) {
  namespace fs = std::filesystem;
  const fs::path bundle = fs::path(sandbox.home()) / "bundle";
  fs::create_directories(bundle / "www");
  fs::copy_file(fs::path(CHENGFAN_RESOURCES_DIR) / "Info.json", bundle / "Info.json");
  // The unnamed stream closes at the end of this statement, so the list is on disk before a
  // container can read it.
  std::ofstream(bundle / "config.xml") << R"(<widget><access origin="http://127.0.0.1"/></widget>)";
  NSBundle::setMainBundlePath(bundle.string());
  server.setPage("/p.html", "<title>p</title>");
  server.setPage("/ok.html", "allowed");
  server.setPage("/secret.html", "secret");

  auto vc = open(server.url("/p.html"));
  UIWebView& page = *vc->webView();
  // The same port under a host name the list lacks: a request that got through would show in the
  // server's log.
  const std::string refused = "http://localhost:" + std::to_string(server.port()) + "/secret.html";
  page.stringByEvaluatingJavaScriptFromString(
      "window.got={};function get(k,u){var x=new XMLHttpRequest();x.open('GET',u,true);"
      "x.onloadend=function(){got[k]=x.status+':'+x.responseText;};x.send();}"
      "get('ok','/ok.html');get('refused','" + refused + "');");
  ASSERT_TRUE(WebPageProbe::waitForValue(page, "Object.keys(got).length", "2"));
  EXPECT_EQ(WebPageProbe::read(page, "got.ok"), "200:allowed");
  EXPECT_EQ(WebPageProbe::read(page, "got.refused"), "401:ERROR whitelist rejection: url='" + refused + "'");
  EXPECT_TRUE(server.requestsFor("/secret.html").empty());
  EXPECT_EQ(server.requestsFor("/ok.html").size(), 1u);
}

}  // namespace
