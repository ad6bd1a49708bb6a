#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>

#include "ChengfanPaths.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/VTSessionManager.h"
#include "app/web/BridgeCommand.h"
#include "app/web/BridgeCommandDelegate.h"
#include "app/web/BridgeCommandQueue.h"
#include "app/web/BridgePlugin.h"
#include "app/web/BridgeResult.h"
#include "app/web/CDVViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Value.h"
#include "platform/hybrid/HybridNotifications.h"
#include "platform/hybrid/UserAgentUtil.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/foundation/ManualTime.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace fs = std::filesystem;

namespace {

// A plug-in of the tests: "echo" answers with its argument, "record" notes that it ran and answers,
// "later" answers from a global queue.
class EchoPlugin final : public BridgePlugin {
 public:
  static inline std::vector<Value> recorded;

  explicit EchoPlugin(const std::shared_ptr<UIWebView>& webView) : BridgePlugin(webView) {
    bindAction("echo", &EchoPlugin::echo);
    bindAction("record", &EchoPlugin::record);
    bindAction("later", &EchoPlugin::later);
    bindAction("read", &EchoPlugin::read);
    bindAction("answerAmidWork", &EchoPlugin::answerAmidWork);
  }

  void echo(const BridgeCommand& command) {
    answer(command, Value{{"code", 0}, {"message", "success"}, {"echo", command.argumentAtIndex(0)}});
  }
  void record(const BridgeCommand& command) {
    recorded.push_back(command.argumentAtIndex(0));
    answer(command, Value{{"code", 0}, {"message", ""}});
  }
  // Reads the page while it runs, as actions that ask the page for its title or selection do.
  void read(const BridgeCommand& command) {
    recorded.push_back(webView()->stringByEvaluatingJavaScriptFromString(command.argumentAtIndex(0).get<std::string>()));
  }
  // Answers between two notes, with other work of the main loop waiting.
  void answerAmidWork(const BridgeCommand& command) {
    RunLoop::post([] { recorded.push_back("waiting work"); });
    recorded.push_back("before the answer");
    answer(command, Value{{"code", 0}});
    recorded.push_back("after the answer");
  }
  void later(const BridgeCommand& command) {
    auto delegate = commandDelegate();
    DispatchQueue::global().async([delegate, command] {
      delegate->sendPluginResult(BridgeResult::resultWithStatus(BridgeCommandStatus::OK, Value{{"code", 0}, {"late", true}}),
                                 command.callbackId());
    });
  }

 private:
  void answer(const BridgeCommand& command, const Value& message) {
    commandDelegate()->sendPluginResult(BridgeResult::resultWithStatus(BridgeCommandStatus::OK, message),
                                        command.callbackId());
  }
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("cfn-web-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    bundle = home / "bundle";
    fs::create_directories(bundle / "www");
    fs::copy_file(fs::path(CHENGFAN_RESOURCES_DIR) / "Info.json", bundle / "Info.json");
    fs::copy_file(fs::path(CHENGFAN_RESOURCES_DIR) / "deployment.json", bundle / "deployment.json");
    std::ofstream(bundle / "config.xml") << R"(<?xml version="1.0"?><widget>
      <preference name="BackupWebStorage" value="local"/>
      <feature name="Echo"><param name="ios-package" value="EchoPlugin"/></feature>
      <feature name="Missing"><param name="ios-package" value="NoSuchClass"/></feature>
      <access origin="*"/><content src="index.html"/></widget>)";
    std::ofstream(bundle / "www" / "index.html") << "<title>local</title>";
    NSBundle::setMainBundlePath(bundle.string());
    Sandbox::setHome((home / "home").string());
    NSUserDefaults::resetStandardUserDefaults();
    BridgePlugin::registerClass("EchoPlugin", [](const std::shared_ptr<UIWebView>& webView) {
      return std::make_shared<EchoPlugin>(webView);
    });
    EchoPlugin::recorded.clear();
    server.setBridgePage("/bridge.html", "", "window.results=[];window.failures=[];");
  }

  void TearDown() override {
    server.releaseHeldPages();
    controllers.clear();
    RunLoop::runUntilIdle();
    NSBundle::setMainBundlePath(CHENGFAN_RESOURCES_DIR);
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  std::shared_ptr<CDVViewController> open(const std::string& startPage, bool wait = true) {
    auto vc = CDVViewController::create();
    vc->setStartPage(startPage);
    vc->loadViewIfNeeded();
    controllers.push_back(vc);
    if (wait) {
      // The engine reports the new address while the old (blank) document still answers scripts.
      EXPECT_TRUE(WebPageProbe::waitFor([&] {
        return WebPageProbe::read(*vc->webView(), "location.href").find(startPage) == 0 &&
               WebPageProbe::read(*vc->webView(), "document.readyState") == "complete";
      }));
    }
    return vc;
  }

  static std::string call(const std::string& action, const std::string& argumentJSON) {
    return "cfnbridge.exec(function(m){results.push(JSON.stringify(m));},function(m){failures.push(JSON.stringify(m));},"
           "'Echo','" + action + "',[" + argumentJSON + "]);";
  }

  static inline int counter = 0;
  fs::path home;
  fs::path bundle;
  WebTestServer server;
  std::vector<std::shared_ptr<CDVViewController>> controllers;
};

TEST_F(BridgeTest, PageCommandReachesThePlugInThroughEachSignalAndItsAnswerTheCallback) {
  auto vc = open(server.url("/bridge.html"));
  UIWebView& page = *vc->webView();
  int expected = 0;
  for (const std::string mode : {"iframe", "hash", "hashpoke", "xhr", "xhrpayload"}) {
    page.stringByEvaluatingJavaScriptFromString("cfnbridge.setBridgeMode('" + mode + "');" +
                                                call("echo", "{\"mode\":\"" + mode + "\",\"text\":\"中文 & %01\"}"));
    ++expected;
    ASSERT_TRUE(WebPageProbe::waitForValue(page, "results.length", std::to_string(expected))) << mode;
    const Value answer = Value::parse(WebPageProbe::read(page, "results[results.length-1]"));
    EXPECT_EQ(answer["code"], 0) << mode;
    EXPECT_EQ(answer["message"], "success") << mode;
    EXPECT_EQ(answer["echo"]["mode"], mode);
    EXPECT_EQ(answer["echo"]["text"], "中文 & %01") << mode;
  }
  // An answer from a global queue reaches the page on the main thread.
  page.stringByEvaluatingJavaScriptFromString("cfnbridge.setBridgeMode('iframe');" + call("later", ""));
  ASSERT_TRUE(WebPageProbe::waitForValue(page, "results.length", std::to_string(expected + 1)));
  EXPECT_EQ(WebPageProbe::read(page, "results[results.length-1]"), "{\"code\":0,\"late\":true}");
  EXPECT_EQ(WebPageProbe::read(page, "failures.length"), "0");
  EXPECT_EQ(WebPageProbe::read(page, "cfnbridge.pendingCallbacks()"), "0");
}

// A page's calls run in the order it made them: one made inside a callback runs before one the page
// makes just after the callback, from a promise (the engine sends a script's value only after the
// page's promise reactions, so the first call cannot ride on the callback's value).
TEST_F(BridgeTest, ACallMadeInACallbackRunsBeforeOneMadeRightAfterIt) {
  auto vc = open(server.url("/bridge.html"));
  UIWebView& page = *vc->webView();
  std::size_t expected = 0;
  for (const std::string mode : {"iframe", "hash", "hashpoke", "xhr", "xhrpayload"}) {
    page.stringByEvaluatingJavaScriptFromString(
        "cfnbridge.setBridgeMode('" + mode + "');cfnbridge.exec(function(){"
        "cfnbridge.exec(null,null,'Echo','record',['inside " + mode + "']);"
        "Promise.resolve().then(function(){cfnbridge.exec(null,null,'Echo','record',['after " + mode + "']);});"
        "},null,'Echo','echo',[0]);");
    expected += 2;
    ASSERT_TRUE(WebPageProbe::waitFor([&] { return EchoPlugin::recorded.size() == expected; })) << mode;
    EXPECT_EQ(EchoPlugin::recorded[expected - 2], "inside " + mode);
    EXPECT_EQ(EchoPlugin::recorded[expected - 1], "after " + mode);
  }
}

// The network's answer to a request the view let go may come after the view went: it goes nowhere
// (the page went with the view).
TEST_F(BridgeTest, TheNetworksAnswerToARequestArrivingAfterItsViewWentGoesNowhere) {
  server.setHeldPage("/!gap_exec", "");
  auto vc = open(server.url("/bridge.html"));
  UIWebView& page = *vc->webView();
  page.stringByEvaluatingJavaScriptFromString("cfnbridge.setBridgeMode('xhrpayload');" + call("echo", "1"));
  ASSERT_TRUE(WebPageProbe::waitForValue(page, "results.length", "1"));
  vc.reset();
  controllers.clear();
  server.releaseHeldPages();
  EXPECT_TRUE(RunLoop::runUntilIdle());
  EXPECT_EQ(server.requestsFor("/!gap_exec").size(), 1u);
}

// A new page's first poke must carry number 1 and later ones higher numbers, whatever requests with
// commands went before or between them: the answer of a poke after them was lost for good.
TEST_F(BridgeTest, PokesAfterRequestsCarryingCommandsAreAnswered) {
  auto vc = open(server.url("/bridge.html"));
  UIWebView& page = *vc->webView();
  int expected = 0;
  for (const std::string mode : {"xhrpayload", "xhrpayload", "xhr", "xhrpayload", "xhr", "xhr"}) {
    page.stringByEvaluatingJavaScriptFromString("cfnbridge.setBridgeMode('" + mode + "');" +
                                                call("echo", std::to_string(expected)));
    ++expected;
    ASSERT_TRUE(WebPageProbe::waitForValue(page, "results.length", std::to_string(expected)))
        << mode << " call " << expected;
    EXPECT_EQ(Value::parse(WebPageProbe::read(page, "results[results.length-1]"))["echo"], expected - 1) << mode;
  }
}

// Every signal's commands run when the page can answer scripts again: a fragment change holds the page
// until it is decided, so a batch it carries must not run inside that decision. An answer reaches the
// page before the next command of its batch runs, whichever signal brought them.
TEST_F(BridgeTest, ActionRunFromEachSignalReadsThePage) {
  auto vc = open(server.url("/bridge.html"));
  UIWebView& page = *vc->webView();
  const std::vector<std::string> modes = {"iframe", "hash", "hashpoke", "xhr", "xhrpayload"};
  for (std::size_t i = 0; i < modes.size(); ++i) {
    page.stringByEvaluatingJavaScriptFromString("results=[];cfnbridge.setBridgeMode('" + modes[i] + "');" +
                                                call("echo", "0") +
                                                call("read", "'document.title+\\' " + modes[i] + " \\'+results.length'"));
    ASSERT_TRUE(WebPageProbe::waitFor([&] { return EchoPlugin::recorded.size() == i + 1; })) << modes[i];
    EXPECT_EQ(EchoPlugin::recorded[i], "/bridge.html " + modes[i] + " 1");
  }
  // Each ran once: a request the page's process sent ahead is not acted on again when it arrives.
  page.stringByEvaluatingJavaScriptFromString(
      "window.settled=0;var x=new XMLHttpRequest();x.open('HEAD','/settled',true);x.onloadend=function(){settled=1;};x.send();");
  ASSERT_TRUE(WebPageProbe::waitForValue(page, "settled", "1"));
  RunLoop::runUntilIdle();
  EXPECT_EQ(EchoPlugin::recorded.size(), modes.size());
}

// A call made from a callback sends one signal once the callback's script is over (none inside it), and
// so does what a callback queued before it threw.
TEST_F(BridgeTest, CallsMadeFromACallbackAreSignalledOnceItsScriptIsOver) {
  auto vc = open(server.url("/bridge.html"));
  UIWebView& page = *vc->webView();
  // Frames pointed at the signal and requests are what the page can see of its signals; a fragment
  // change is refused before the page sees it.
  page.stringByEvaluatingJavaScriptFromString(
      "window.signals=0;"
      "var src=Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype,'src');"
      "Object.defineProperty(HTMLIFrameElement.prototype,'src',{configurable:true,get:src.get,"
      "set:function(v){signals++;src.set.call(this,v);}});"
      "var send=XMLHttpRequest.prototype.send;"
      "XMLHttpRequest.prototype.send=function(){signals++;return send.apply(this,arguments);};");
  const auto recordFromCallback = [](const std::string& what, bool thenThrow) {
    return "cfnbridge.exec(function(){cfnbridge.exec(null,null,'Echo','record',['" + what + "']);" +
           (thenThrow ? "throw new Error('page fault');" : "") + "},null,'Echo','echo',[0]);";
  };
  std::size_t expected = 0;
  for (const std::string mode : {"iframe", "hash", "hashpoke", "xhr", "xhrpayload"}) {
    const bool seen = mode != "hash" && mode != "hashpoke";
    page.stringByEvaluatingJavaScriptFromString("signals=0;cfnbridge.setBridgeMode('" + mode + "');" +
                                                recordFromCallback(mode, false));
    ASSERT_TRUE(WebPageProbe::waitFor([&] { return EchoPlugin::recorded.size() == expected + 1; })) << mode;
    EXPECT_EQ(EchoPlugin::recorded[expected++], mode);
    if (seen) {
      EXPECT_EQ(WebPageProbe::read(page, "signals"), "2") << mode;
    }

    page.stringByEvaluatingJavaScriptFromString("signals=0;" + recordFromCallback(mode + " then threw", true));
    ASSERT_TRUE(WebPageProbe::waitFor([&] { return EchoPlugin::recorded.size() == expected + 1; })) << mode;
    EXPECT_EQ(EchoPlugin::recorded[expected++], mode + " then threw");
    if (seen) {
      EXPECT_EQ(WebPageProbe::read(page, "signals"), "2") << mode;
    }
  }
  RunLoop::runUntilIdle();
  EXPECT_EQ(EchoPlugin::recorded.size(), expected);
  EXPECT_EQ(WebPageProbe::read(page, "cfnbridge.pendingCallbacks()"), "0");
}

// An answer goes to the page without the action waiting for the page's value: no other work of the
// main loop runs inside the action, and the commands the callback queued still arrive after it.
TEST_F(BridgeTest, AnAnswerDoesNotRunTheLoopInsideTheAction) {
  auto vc = open(server.url("/bridge.html"));
  UIWebView& page = *vc->webView();
  page.stringByEvaluatingJavaScriptFromString(
      "cfnbridge.exec(function(){results.push('called');cfnbridge.exec(null,null,'Echo','record',['from the callback']);},"
      "null,'Echo','answerAmidWork',[]);");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return EchoPlugin::recorded.size() == 4; }));
  EXPECT_EQ(EchoPlugin::recorded,
            (std::vector<Value>{"before the answer", "after the answer", "waiting work", "from the callback"}));
  EXPECT_EQ(WebPageProbe::read(page, "results.join()"), "called");
}

TEST_F(BridgeTest, InvalidAndMalformedCallbackIdsRunTheActionAndDropTheAnswer) {
  auto vc = open(server.url("/bridge.html"));
  UIWebView& page = *vc->webView();
  page.stringByEvaluatingJavaScriptFromString(
      "window.calls=[];var original=cfnbridge.nativeComm.nativeCallback;"
      "cfnbridge.nativeComm.nativeCallback=function(id){calls.push(id);return original.apply(null,arguments);};");
  const std::string tooLong(101, 'a');
  const Value batch = Value::array({
      Value::array({"INVALID", "Echo", "record", Value::array({1})}),
      Value::array({"has space", "Echo", "record", Value::array({2})}),
      Value::array({"x');alert(1);//", "Echo", "record", Value::array({3})}),
      Value::array({tooLong, "Echo", "record", Value::array({4})}),
      Value::array({nullptr, "Echo", "record", Value::array({5})}),
      Value::array({std::string(100, 'b'), "Echo", "record", Value::array({6})}),
  });
  vc->commandQueue()->enqueueCommandBatch(batch.dump());
  vc->commandQueue()->executePending();
  ASSERT_TRUE(WebPageProbe::waitForValue(page, "calls.length", "1"));
  RunLoop::runUntilIdle();
  EXPECT_EQ(EchoPlugin::recorded, (std::vector<Value>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(WebPageProbe::read(page, "calls.join(',')"), std::string(100, 'b'));
}

TEST_F(BridgeTest, LongBatchAndShortBatchRunInArrivalOrderAndBadBatchesDoNotStall) {
  auto vc = open(server.url("/bridge.html"));
  auto& queue = *vc->commandQueue();
  const std::string padding(5000, 'p');
  const std::string longBatch = Value::array({Value::array({"INVALID", "Echo", "record", Value::array({"long", padding})})}).dump();
  ASSERT_GE(longBatch.size(), 5000u);
  queue.enqueueCommandBatch(longBatch);
  queue.enqueueCommandBatch(R"([["INVALID","Echo","record",["short"]]])");
  testing::internal::CaptureStderr();
  queue.enqueueCommandBatch("[not json, secret-of-the-page");
  queue.enqueueCommandBatch(R"([7, ["INVALID"], ["INVALID","Echo","nothing",[]], ["INVALID","Echo","record",["after"]]])");
  queue.enqueueCommandBatch(R"({"not":"an array, secret-of-the-page"})");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("not JSON"), std::string::npos);
  EXPECT_EQ(log.find("secret-of-the-page"), std::string::npos) << log;
  queue.enqueueCommandBatch(R"([["INVALID","echo","record",["any case service"]]])");
  queue.executePending();
  ASSERT_TRUE(WebPageProbe::waitFor([] { return EchoPlugin::recorded.size() == 4; }));
  EXPECT_EQ(EchoPlugin::recorded, (std::vector<Value>{"long", "short", "after", "any case service"}));
}

// Signal fragments the page sets in one script run in the order it set them, a poke's with what was
// queued; a fragment whose batch does not decode or parse runs nothing and stops nothing after it.
TEST_F(BridgeTest, SignalFragmentsOfOneScriptRunInOrderAndBadOnesAreDropped) {
  auto vc = open(server.url("/bridge.html"));
  UIWebView& page = *vc->webView();
  const auto carrying = [](const std::string& prefix, const std::string& what) {
    return "location.hash='" + prefix + "'+encodeURIComponent(JSON.stringify([['INVALID','Echo','record',['" + what +
           "']]]));";
  };
  page.stringByEvaluatingJavaScriptFromString("cfnbridge.setBridgeMode('none');" + call("record", "\"queued\"") +
                                              carrying("%01", "first") + "location.hash='%02%ZZ';" +
                                              "location.hash='%01'+encodeURIComponent('[not json');" +
                                              "location.hash='%02';" + carrying("%01", "last"));
  ASSERT_TRUE(WebPageProbe::waitFor([] { return EchoPlugin::recorded.size() == 3; }));
  RunLoop::runUntilIdle();
  EXPECT_EQ(EchoPlugin::recorded, (std::vector<Value>{"first", "queued", "last"}));
  EXPECT_EQ(WebPageProbe::read(page, "location.hash"), "");
  ASSERT_TRUE(WebPageProbe::waitForValue(page, "results.length", "1"));
}

TEST_F(BridgeTest, BatchesNestedTooDeepAreDroppedAndTheQueueGoesOn) {
  auto vc = open(server.url("/bridge.html"));
  auto& queue = *vc->commandQueue();
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Long enough to be parsed on a worker thread, whose stack a copy per level used to exhaust.
  queue.enqueueCommandBatch("[" + nested(8000) + "]");
  queue.enqueueCommandBatch(R"([["INVALID","Echo","record",["after deep"]]])");
  queue.enqueueCommandBatch(R"([["INVALID","Echo","record",[)" + nested(100000) + "]]]");
  queue.enqueueCommandBatch(R"([["INVALID","Echo","record",[)" + nested(100) + "]]]");
  queue.executePending();
  ASSERT_TRUE(WebPageProbe::waitFor([] { return EchoPlugin::recorded.size() == 2; }));
  RunLoop::runUntilIdle();
  ASSERT_EQ(EchoPlugin::recorded.size(), 2u);
  EXPECT_EQ(EchoPlugin::recorded[0], "after deep");
  EXPECT_EQ(Values::nestingDepth(EchoPlugin::recorded[1]), 100u);
}

TEST_F(BridgeTest, PokeMustStartWithRequestOneAfterAPageStartsLoading) {
  auto vc = open(server.url("/bridge.html"));
  UIWebView& page = *vc->webView();
  EXPECT_EQ(vc->commandQueue()->lastRequestId(), 0);
  // Queue a command without a signal, then poke by hand.
  page.stringByEvaluatingJavaScriptFromString("cfnbridge.setBridgeMode('none');" + call("record", "\"poked\""));
  auto poke = [&](int rc) {
    page.stringByEvaluatingJavaScriptFromString(
        "window.poked=0;var x=new XMLHttpRequest();x.open('HEAD','/!gap_exec?'+Math.random(),true);"
        "x.setRequestHeader('vc','" + std::to_string(vc->containerNumber()) + "');x.setRequestHeader('rc','" +
        std::to_string(rc) + "');x.setRequestHeader('cmds','');x.onloadend=function(){poked=x.status;};x.send();");
    ASSERT_TRUE(WebPageProbe::waitForValue(page, "poked", "200"));
    RunLoop::runUntilIdle();
  };
  poke(2);
  EXPECT_TRUE(EchoPlugin::recorded.empty());
  EXPECT_EQ(vc->commandQueue()->lastRequestId(), 0);
  poke(1);
  ASSERT_TRUE(WebPageProbe::waitFor([] { return EchoPlugin::recorded.size() == 1; }));
  EXPECT_EQ(vc->commandQueue()->lastRequestId(), 1);
  page.stringByEvaluatingJavaScriptFromString(call("record", "\"second\""));
  poke(1);
  EXPECT_EQ(EchoPlugin::recorded.size(), 1u);
  poke(2);
  ASSERT_TRUE(WebPageProbe::waitFor([] { return EchoPlugin::recorded.size() == 2; }));
  EXPECT_TRUE(server.requestsFor("/!gap_exec").empty());
}

// An asynchronous poke goes ahead to the container as a message and the request itself is answered
// only once the container has acted on it, so the page's answer does not wait behind the engine's
// work on the request; the page still sees its request start, end and answer as usual. A synchronous
// poke is sent as the page asks.
TEST_F(BridgeTest, PokesAreAnsweredOnlyOnceTheirCommandsWereAnswered) {
  auto vc = open(server.url("/bridge.html"));
  UIWebView& page = *vc->webView();
  page.stringByEvaluatingJavaScriptFromString(
      "cfnbridge.setBridgeMode('none');window.rc=0;"
      "window.poke=function(async,then){var x=new XMLHttpRequest();x.open('HEAD','/!gap_exec?'+Math.random(),async);"
      "x.setRequestHeader('vc','" + std::to_string(vc->containerNumber()) + "');x.setRequestHeader('rc',String(++rc));"
      "x.setRequestHeader('cmds','');window.events=[];"
      "['loadstart','abort','loadend'].forEach(function(e){x.addEventListener(e,function(){"
      "events.push(e+':'+results.length+':'+x.readyState+':'+x.status);});});x.send();if(then)then(x);return x;};");

  page.stringByEvaluatingJavaScriptFromString(call("echo", "1") + "poke(true);");
  ASSERT_TRUE(WebPageProbe::waitForValue(page, "events.length", "2"));
  EXPECT_EQ(WebPageProbe::read(page, "events.join()"), "loadstart:1:1:0,loadend:1:4:200");

  // Aborted while it waits: the page sees the abort as it would after any send; the commands went.
  page.stringByEvaluatingJavaScriptFromString(call("echo", "2") + "poke(true,function(x){x.abort();});");
  ASSERT_TRUE(WebPageProbe::waitForValue(page, "results.length", "2"));
  EXPECT_EQ(WebPageProbe::read(page, "events.join()"), "loadstart:1:1:0,abort:1:4:0,loadend:1:4:0");

  // A request waiting is sent: sending it again, or giving it a header or credentials now, is the
  // request object's own error (a header set then went with the request but not with its copy).
  EXPECT_EQ(WebPageProbe::read(page, "(function(){var x=poke(true),r=[];"
                                     "[function(){x.send();},function(){x.setRequestHeader('late','1');},"
                                     "function(){x.withCredentials=true;}].forEach(function(f){"
                                     "try{f();r.push('ok');}catch(e){r.push(e.name);}});return r.join();})()"),
            "InvalidStateError,InvalidStateError,InvalidStateError");
  ASSERT_TRUE(WebPageProbe::waitForValue(page, "events.length", "2"));

  EXPECT_EQ(WebPageProbe::read(page, "(function(){" + call("echo", "3") + "var x=poke(false);return x.status;})()"),
            "200");
  ASSERT_TRUE(WebPageProbe::waitForValue(page, "results.length", "3"));

  // What the request object's wrapper uses was taken before the page's scripts could replace it.
  page.stringByEvaluatingJavaScriptFromString("Array.from=function(){return [];};URL=function(){throw 1;};" +
                                              call("echo", "4") + "poke(true);");
  ASSERT_TRUE(WebPageProbe::waitForValue(page, "events.length", "2"));
  EXPECT_EQ(WebPageProbe::read(page, "events.join()"), "loadstart:4:1:0,loadend:4:4:200");
  EXPECT_EQ(WebPageProbe::read(page, "failures.length"), "0");
  EXPECT_TRUE(server.requestsFor("/!gap_exec").empty());
}

// A held request is given the view's answer in the page's process instead of being sent (the local
// answer, or the network's to a HEAD request carrying commands): the page must see what the request
// object would show had it been sent. Each case runs twice, once as it comes and once with a
// time-out, which makes the request go to the loader as before; the two must match in every event,
// state, status, header and error the page can read, and in when the page's promises go on, except
// that the events of an answer given here are not the engine's own. Either way the network gets a
// request that goes on to it once.
TEST_F(BridgeTest, AnsweredRequestShowsThePageWhatItWouldHadItBeenSent) {
  auto a = open(server.url("/bridge.html"));
  auto b = open(server.url("/bridge.html"));
  UIWebView& page = *a->webView();
  const std::string own = std::to_string(a->containerNumber());
  const std::string other = std::to_string(b->containerNumber());
  page.stringByEvaluatingJavaScriptFromString(
      "cfnbridge.setBridgeMode('none');window.rc=0;"
      "window.state=function(x){var r=[x.readyState,x.status,JSON.stringify(x.statusText),x.responseURL,"
      "JSON.stringify(x.getAllResponseHeaders()),x.getResponseHeader('Access-Control-Allow-Origin'),"
      "x.getResponseHeader('content-type')];"
      "try{r.push(JSON.stringify(x.response),JSON.stringify(x.responseText),String(x.responseXML));}catch(e){r.push(e.name);}"
      "return r.join('|');};"
      "window.attempt=function(f){try{f();return 'ok';}catch(e){return e.name;}};"
      "window.request=function(vc,timeout,handlers,after,method,cmds){window.log=[];window.trusted=[];window.done=0;"
      "var x=new XMLHttpRequest();x.open(method||'HEAD','/!gap_exec?n=1#part',true);x.timeout=timeout;"
      "x.setRequestHeader('vc',vc);x.setRequestHeader('rc',String(cmds?rc:++rc));x.setRequestHeader('cmds',cmds||'');"
      "['loadstart','progress','readystatechange','load','error','abort','timeout','loadend'].forEach(function(t){"
      "x.addEventListener(t,function(e){trusted.push(e.isTrusted);"
      "log.push(t+':'+e.loaded+':'+e.total+':'+e.lengthComputable+':'+e.bubbles+':'+e.cancelable+':'+"
      "(e instanceof ProgressEvent)+':'+state(x));"
      "var h=handlers[t+x.readyState];if(h){h(x);log.push('after '+t+': '+state(x));}"
      "if(t==='loadend'||(h&&handlers.ends)){if(after)log.push(after(x));done=1;}"
      "Promise.resolve().then(function(){log.push('then '+t);});});});"
      "x.send();return x;};");
  struct Case {
    std::string name;
    std::string vc;
    std::string handlers;  // by event and the state it came in
    std::string after;     // what the page does once the request ended
    // The engine's request, aborted from its first state change, still sends one more state change
    // as its answer's end arrives (after the promises of the abort's events); the answer given here
    // ends at the abort.
    bool engineStray = false;
    std::string method = "'HEAD'";
    std::string cmds = "''";  // carried commands make the request go on to the network
  };
  const std::string again =
      "function(x){return [attempt(function(){x.send();}),attempt(function(){x.setRequestHeader('a','b');}),"
      "attempt(function(){x.overrideMimeType('text/xml');}),attempt(function(){x.withCredentials=true;}),"
      "attempt(function(){x.responseType='json';}),state(x)].join()+'/'+attempt(function(){x.abort();})+'/'+state(x)+'/'+"
      "[attempt(function(){x.responseType='json';}),state(x),attempt(function(){x.withCredentials=true;})].join()+'/'+"
      "attempt(function(){x.send();})}";
  const std::vector<Case> cases = {
      {"own container", own, "{}", again},
      {"another container", other, "{}", again},
      {"aborted as it starts", own, "{loadstart1:function(x){x.abort();}}", again},
      {"aborted with its headers", own, "{readystatechange2:function(x){x.abort();},ends:1}", "function(x){return state(x);}",
       true},
      {"aborted once done", own, "{readystatechange4:function(x){x.abort();},ends:1}", "function(x){return state(x);}"},
      {"opened again", own, "{load4:function(x){x.open('GET','/other');},ends:1}",
       "function(x){return state(x)+'/'+attempt(function(){x.setRequestHeader('a','b');});}"},
      {"carrying commands", own, "{}", again, false, "'HEAD'", R"('[[\"INVALID\",\"Echo\",\"record\",[1]]]')"},
      {"carrying commands, not HEAD", own, "{}", again, false, "'GET'", R"('[[\"INVALID\",\"Echo\",\"record\",[2]]]')"},
  };
  for (const auto& c : cases) {
    std::string logs[2];
    for (int timed = 0; timed < 2; ++timed) {
      page.stringByEvaluatingJavaScriptFromString("request('" + c.vc + "'," + (timed ? "60000" : "0") + "," +
                                                  c.handlers + "," + c.after + "," + c.method + "," + c.cmds + ");");
      ASSERT_TRUE(WebPageProbe::waitForValue(page, "done", "1")) << c.name << (timed ? " sent" : "");
      if (timed && c.engineStray) {
        ASSERT_TRUE(WebPageProbe::waitForValue(
            page, "String(log.join('\\n').lastIndexOf('\\nreadystatechange:') > log.join('\\n').indexOf('\\nafter'))",
            "true"));
      }
      RunLoop::runUntilIdle();
      logs[timed] = WebPageProbe::read(page, "log.join('\\n')");
      // Answered here, or by the engine as before (a GET request always).
      const bool here = !timed && c.method == "'HEAD'";
      EXPECT_EQ(WebPageProbe::read(page, "String(trusted.indexOf(" + std::string(here ? "true" : "false") + "))"), "-1")
          << c.name;
    }
    if (c.engineStray) {
      // The stray state change and its promise end the engine's log.
      const auto stray = logs[1].rfind("\nreadystatechange:");
      ASSERT_NE(stray, std::string::npos);
      const auto end = logs[1].find('\n', stray + 1);
      EXPECT_EQ(end == std::string::npos ? "" : logs[1].substr(end), "\nthen readystatechange") << c.name;
      logs[1].resize(stray);
    }
    EXPECT_EQ(logs[0], logs[1]) << c.name;
  }
  EXPECT_EQ(WebPageProbe::read(page, "log.length > 2"), "true");
  // A request whose answer the view fetched is given it even when the page set a time-out after sending.
  page.stringByEvaluatingJavaScriptFromString(
      "var late=new XMLHttpRequest();late.open('HEAD','/!gap_exec?late',true);late.setRequestHeader('vc','" + own +
      "');late.setRequestHeader('rc',String(rc));late.setRequestHeader('cmds','[]');"
      "late.onloadend=function(){window.lateStatus=late.status;};late.send();late.timeout=60000;");
  ASSERT_TRUE(WebPageProbe::waitForValue(page, "lateStatus", "404"));
  RunLoop::runUntilIdle();
  // The engine may answer the second of two identical GET requests itself; HEAD requests all went, once.
  std::vector<std::string> heads;
  for (const auto& r : server.requestsFor("/!gap_exec")) {
    if (r.method == "HEAD") heads.push_back(r.header("cmds"));
  }
  const std::string carried = R"([["INVALID","Echo","record",[1]]])";
  EXPECT_EQ(heads, (std::vector<std::string>{carried, carried, "[]"}));
  // Each carried batch ran once.
  EXPECT_EQ(EchoPlugin::recorded.size(), 4u);
}

// Commands the page's process took for a poke stand in for the container's own fetch, so what is
// still queued in the page stays there; taken commands of a poke the count refuses (the page that was
// leaving as the next one started loading) still run rather than being lost.
TEST_F(BridgeTest, CommandsTakenForAPokeRunWithoutAFetch) {
  auto vc = open(server.url("/bridge.html"));
  UIWebView& page = *vc->webView();
  page.stringByEvaluatingJavaScriptFromString("cfnbridge.setBridgeMode('none');" + call("record", "\"still queued\""));
  auto& queue = *vc->commandQueue();
  queue.processXhrExecBridgePoke(1, R"([["INVALID","Echo","record",["taken"]]])");
  ASSERT_EQ(EchoPlugin::recorded.size(), 1u);
  EXPECT_EQ(EchoPlugin::recorded[0], "taken");
  EXPECT_EQ(queue.lastRequestId(), 1);
  queue.processXhrExecBridgePoke(2, "");
  EXPECT_EQ(queue.lastRequestId(), 2);
  EXPECT_EQ(EchoPlugin::recorded.size(), 1u);
  queue.resetRequestId();
  queue.processXhrExecBridgePoke(7, R"([["INVALID","Echo","record",["left behind"]]])");
  queue.processXhrExecBridgePoke(8, "");
  EXPECT_EQ(queue.lastRequestId(), 0);
  ASSERT_EQ(EchoPlugin::recorded.size(), 2u);
  EXPECT_EQ(EchoPlugin::recorded[1], "left behind");
  // The page's own command was never fetched; a poke without taken commands fetches it.
  queue.processXhrExecBridgePoke(1);
  ASSERT_TRUE(WebPageProbe::waitFor([] { return EchoPlugin::recorded.size() == 3; }));
  EXPECT_EQ(EchoPlugin::recorded[2], "still queued");
}

// The container number in "vc" is the page's claim; the engine knows which view sent the request. A
// page that names another container reaches nothing there, and the refusal does not log its commands.
TEST_F(BridgeTest, RequestNamingAnotherContainerIsRefusedAndRunsNothingThere) {
  auto a = open(server.url("/bridge.html"));
  auto b = open(server.url("/bridge.html"));
  UIWebView& pageA = *a->webView();
  // B has a command waiting for a poke.
  b->webView()->stringByEvaluatingJavaScriptFromString("cfnbridge.setBridgeMode('none');" + call("record", "\"b's own\""));
  const std::string aNumber = std::to_string(a->containerNumber());
  const std::string bNumber = std::to_string(b->containerNumber());
  struct Case {
    std::string vc;
    std::string cmds;
    std::string status;
  };
  const std::vector<Case> cases = {
      {bNumber, "", "401"},
      {bNumber, R"([["INVALID","Echo","record",["sent-by-a"]]])", "401"},
      {aNumber, "", "200"},
  };
  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    pageA.stringByEvaluatingJavaScriptFromString(
        "window.sent=0;var x=new XMLHttpRequest();x.open('HEAD','/!gap_exec?'+Math.random(),true);"
        "x.setRequestHeader('vc','" + c.vc + "');x.setRequestHeader('rc','1');x.setRequestHeader('cmds'," +
        WebPageProbe::quote(c.cmds) + ");x.onloadend=function(){sent=x.status;};x.send();");
    ASSERT_TRUE(WebPageProbe::waitForValue(pageA, "sent", c.status)) << c.vc << " " << c.cmds;
    RunLoop::runUntilIdle();
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(EchoPlugin::recorded.empty());
  EXPECT_EQ(b->commandQueue()->lastRequestId(), 0);
  EXPECT_EQ(a->commandQueue()->lastRequestId(), 1);
  EXPECT_NE(log.find("refused"), std::string::npos);
  EXPECT_EQ(log.find("sent-by-a"), std::string::npos) << log;
  EXPECT_TRUE(server.requestsFor("/!gap_exec").empty());
}

// The page's process takes the commands when a frame of the main document is pointed at "gap:" and sends
// them with the signal, so the container asks the page for none: one fetch per signal. A frame whose
// "src" is set to it is not navigated, and its commands are taken once the page's script has finished,
// so a call queued after the signal goes with it. A "gap:" navigation it does not see still makes the
// container fetch, in the order the page signals (also right after signals that were never decided),
// and a signal runs nothing of another container.
TEST_F(BridgeTest, FrameSignalCarriesTheCommandsAndUnseenGapNavigationsAreFetched) {
  auto a = open(server.url("/bridge.html"));
  auto b = open(server.url("/bridge.html"));
  b->webView()->stringByEvaluatingJavaScriptFromString("cfnbridge.setBridgeMode('none');" + call("record", "\"b's own\""));
  UIWebView& page = *a->webView();
  page.stringByEvaluatingJavaScriptFromString(
      "window.fetches=0;var f=cfnbridge.nativeComm.fetchMessages;"
      "cfnbridge.nativeComm.fetchMessages=function(){++fetches;return f();};");
  struct Case {
    std::string name;
    std::string signal;  // run after the command is queued without a signal
    int fetches;         // -1: not fixed (the decision may ask before the signal arrives)
    bool signalFirst = false;  // the signal, then the command, in one script
  };
  const std::vector<Case> cases = {
      {"library frame", "cfnbridge.setBridgeMode('iframe');", 1},
      {"new frame", "var g=document.createElement('iframe');g.src='gap://ready';document.body.appendChild(g);", -1},
      {"frame of a sub-frame",
       "var s=document.createElement('iframe');document.body.appendChild(s);"
       "var g=s.contentDocument.createElement('iframe');g.src='gap://ready';s.contentDocument.body.appendChild(g);",
       1},
      {"page address", "location.href='gap://ready';", 1},
      {"frame pointed before the call",
       "var h=document.createElement('iframe');document.body.appendChild(h);h.src='gap://ready';", 1, true},
      {"attribute", "document.querySelector('iframe').setAttribute('src','gap://ready');", -1},
      {"library frame again", "cfnbridge.setBridgeMode('iframe');", 1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    page.stringByEvaluatingJavaScriptFromString("fetches=0;");
    const std::string record = call("record", WebPageProbe::quote(c.name));
    if (c.signal.rfind("cfnbridge.setBridgeMode('iframe')", 0) == 0) {
      page.stringByEvaluatingJavaScriptFromString(c.signal + record);
    } else if (c.signalFirst) {
      page.stringByEvaluatingJavaScriptFromString("cfnbridge.setBridgeMode('none');" + c.signal + record);
    } else {
      page.stringByEvaluatingJavaScriptFromString("cfnbridge.setBridgeMode('none');" + record + c.signal);
    }
    ASSERT_TRUE(WebPageProbe::waitFor([&] { return EchoPlugin::recorded.size() == i + 1; })) << c.name;
    EXPECT_EQ(EchoPlugin::recorded[i], c.name);
    ASSERT_TRUE(WebPageProbe::waitForValue(page, "results.length", std::to_string(i + 1))) << c.name;
    RunLoop::runUntilIdle();
    if (c.fetches >= 0) {
      EXPECT_EQ(WebPageProbe::read(page, "fetches"), std::to_string(c.fetches)) << c.name;
    }
    // The library's frame, the page's first, was never given an address to load.
    if (i == 0) {
      EXPECT_EQ(WebPageProbe::read(page, "String(document.querySelector('iframe').hasAttribute('src'))"), "false");
    }
  }
  EXPECT_EQ(WebPageProbe::read(*b->webView(), "results.length"), "0");
}

// A page brought back from the history keeps its script state without starting anew; its signals
// still take its own queue, not the queue of the page it came back from.
TEST_F(BridgeTest, PageBackFromTheHistorySignalsWithItsOwnQueue) {
  server.setBridgePage("/other.html", "", "window.results=[];window.failures=[];");
  auto vc = open(server.url("/bridge.html"));
  UIWebView& page = *vc->webView();
  page.stringByEvaluatingJavaScriptFromString("window.marker='first';location.href='/other.html';");
  ASSERT_TRUE(WebPageProbe::waitFor([&] {
    return WebPageProbe::read(page, "location.pathname") == "/other.html" &&
           WebPageProbe::read(page, "document.readyState") == "complete";
  }));
  page.stringByEvaluatingJavaScriptFromString(call("record", "\"other\""));
  ASSERT_TRUE(WebPageProbe::waitFor([] { return EchoPlugin::recorded.size() == 1; }));
  page.goBack();
  ASSERT_TRUE(WebPageProbe::waitFor([&] {
    return WebPageProbe::read(page, "location.pathname") == "/bridge.html" &&
           WebPageProbe::read(page, "document.readyState") == "complete";
  }));
  page.stringByEvaluatingJavaScriptFromString(call("record", "\"back\""));
  ASSERT_TRUE(WebPageProbe::waitFor([] { return EchoPlugin::recorded.size() == 2; }));
  EXPECT_EQ(EchoPlugin::recorded[1], "back");
  // Whether the engine kept the page or loaded it again, the answer reaches this page.
  ASSERT_TRUE(WebPageProbe::waitForValue(page, "results.length", "1"));
}

TEST_F(BridgeTest, FirstRequestCarriesIdentityAndAgentAndLaterLoadsCarryNoIdentity) {
  ManualTime time;
  auto& defaults = NSUserDefaults::standardUserDefaults();
  defaults.setString("AESUSERID==", "aes_bmr_user_id");
  defaults.setString("u-1001", "UserDefaultsBmrUserId");
  VTSessionManager::sharedInstance().setLoginUserInfo(Value{{"tenant_id", "t-77"}});
  server.setPage("/start.html", "<title>start</title><a id=l href='/next.html'>next</a>");
  server.setPage("/next.html", "<title>next</title>");
  auto vc = open(server.url("/start.html"));
  VTSessionManager::sharedInstance().setLoginUserInfo(Value::object());

  const auto first = server.requestsFor("/start.html").at(0);
  EXPECT_EQ(first.header("bmr_user_id"), "AESUSERID==");
  EXPECT_EQ(first.header("corpid"), "t-77");
  const Value code = Value::parse(NSString_VTCategory::aesDecry(first.header("code")));
  EXPECT_EQ(code["bmr_user_id"], "u-1001");
  const auto expected = static_cast<std::int64_t>(Clock::secondsSince1970(time.now())) + 60;
  EXPECT_EQ(code["expired_time"].get<std::int64_t>(), expected);
  const std::string agent = first.header("User-Agent");
  const std::string suffix = " (" + std::to_string(vc->containerNumber()) +
                             ") cfn_version/3.6.0 cfn_platform/iOS brand/Apple manufacturer/Apple";
  ASSERT_GE(agent.size(), suffix.size());
  EXPECT_EQ(agent.substr(agent.size() - suffix.size()), suffix);
  EXPECT_EQ(vc->webView()->request().timeoutInterval, 20);

  vc->webView()->stringByEvaluatingJavaScriptFromString("document.getElementById('l').click()");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return !server.requestsFor("/next.html").empty(); }));
  ASSERT_TRUE(WebPageProbe::waitForValue(*vc->webView(), "document.title", "next"));
  vc->webView()->reload();
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return server.requestsFor("/next.html").size() == 2; }));
  for (const auto& later : server.requestsFor("/next.html")) {
    for (const char* name : {"bmr_user_id", "corpid", "code"}) EXPECT_FALSE(later.hasHeader(name)) << name;
    EXPECT_EQ(later.header("User-Agent"), agent);
  }
}

TEST_F(BridgeTest, WithoutAStoredUserTheCodeIsAnEmptyObjectAndNoUserHeaderIsSent) {
  server.setPage("/anon.html", "<title>anon</title>");
  open(server.url("/anon.html"));
  const auto first = server.requestsFor("/anon.html").at(0);
  EXPECT_FALSE(first.hasHeader("bmr_user_id"));
  EXPECT_EQ(first.header("corpid"), "");
  EXPECT_EQ(Value::parse(NSString_VTCategory::aesDecry(first.header("code"))), Value::object());
}

TEST_F(BridgeTest, SecondContainerSendsItsFirstRequestOnlyAfterTheFirstPageFinished) {
  server.setHeldPage("/first.html", "<title>first</title>");
  server.setPage("/second.html", "<title>second</title>");
  auto first = open(server.url("/first.html"), false);
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return !server.requestsFor("/first.html").empty(); }));
  auto second = open(server.url("/second.html"), false);
  RunLoop::runUntilIdle();
  for (int i = 0; i < 20; ++i) RunLoop::runOnce();
  EXPECT_TRUE(server.requestsFor("/second.html").empty());
  server.releaseHeldPages();
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return !server.requestsFor("/second.html").empty(); }));
  const std::string agent = server.requestsFor("/second.html")[0].header("User-Agent");
  EXPECT_NE(agent.find("(" + std::to_string(second->containerNumber()) + ")"), std::string::npos);
  EXPECT_TRUE(server.requestsFor("/second.html")[0].hasHeader("code"));
}

// A start page the decision refuses (a poster's link of a scheme no page loads) neither finishes nor
// fails: the refusal itself gives the user-agent turn back, so the next container's page loads.
TEST_F(BridgeTest, AFirstLoadTheDecisionRefusesGivesTheTurnBack) {
  server.setPage("/after.html", "<title>after</title>");
  auto refused = open("cfnposter://activity/1", false);
  auto after = open(server.url("/after.html"), false);
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return !server.requestsFor("/after.html").empty(); }));
  EXPECT_NE(server.requestsFor("/after.html")[0].header("User-Agent").find(
                "(" + std::to_string(after->containerNumber()) + ")"),
            std::string::npos);
  ASSERT_TRUE(WebPageProbe::waitForValue(*after->webView(), "document.title", "after"));
  // The page's title can be read before the engine reports the load finished, which ends the turn.
  EXPECT_TRUE(WebPageProbe::waitFor([] { return UserAgentUtil::currentHolder() == 0; }));
}

// An address the decision refuses and nothing can open goes to the page that met it, not to every
// container's page; an address the application is asked to open goes to every page.
TEST_F(BridgeTest, AnAddressNothingOpensIsHandedOnlyToThePageThatMetIt) {
  server.setPage("/open.html", "<script>window.opened=[];function handleOpenURL(u){opened.push(u);}</script>");
  auto met = open(server.url("/open.html"));
  auto other = open(server.url("/open.html"));
  met->webView()->stringByEvaluatingJavaScriptFromString("location.href='cfnposter://activity/1';");
  ASSERT_TRUE(WebPageProbe::waitForValue(*met->webView(), "opened.join()", "cfnposter://activity/1"));
  RunLoop::runUntilIdle();
  EXPECT_EQ(WebPageProbe::read(*other->webView(), "opened.length"), "0");

  NSNotificationCenter::defaultCenter().postNotificationName(kHybridPluginHandleOpenURLNotification,
                                                             std::string("chengfan://h5/link"));
  EXPECT_EQ(WebPageProbe::read(*met->webView(), "opened.join()"), "cfnposter://activity/1,chengfan://h5/link");
  EXPECT_EQ(WebPageProbe::read(*other->webView(), "opened.join()"), "chengfan://h5/link");
}

// The error page's "?error=" is resolved against the "ErrorUrl" address: its own query and fragment
// give way, so the page reads the error as its query.
TEST_F(BridgeTest, TheErrorPageReadsTheErrorAsItsQuery) {
  server.setPage("/err.html", "<title>err</title>");
  std::string refused;
  {
    WebTestServer gone;
    refused = gone.url("/gone.html");
  }
  auto vc = CDVViewController::create();
  vc->setSetting(Value(server.url("/err.html?from=config#top")), "ErrorUrl");
  vc->setStartPage(refused);
  vc->loadViewIfNeeded();
  controllers.push_back(vc);
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return !server.requestsFor("/err.html").empty(); }));
  const std::string query = server.requestsFor("/err.html")[0].query;
  EXPECT_EQ(query.rfind("error=", 0), 0u) << query;
  EXPECT_EQ(query.find("from=config"), std::string::npos) << query;
  ASSERT_TRUE(WebPageProbe::waitForValue(*vc->webView(), "document.title", "err"));
  EXPECT_EQ(WebPageProbe::read(*vc->webView(), "location.hash"), "");
}

TEST_F(BridgeTest, OpenedAddressIsHandedToThePageAsAString) {
  server.setPage("/open.html", "<script>function handleOpenURL(u){window.opened=u;}</script>");
  auto vc = open(server.url("/open.html"));
  const std::string hostile = "chengfan://x\");window.hacked=1;//'\\";
  vc->processOpenUrl(hostile, false);
  EXPECT_EQ(WebPageProbe::read(*vc->webView(), "window.opened"), hostile);
  EXPECT_EQ(WebPageProbe::read(*vc->webView(), "typeof window.hacked"), "undefined");
}

TEST_F(BridgeTest, PluginsAreMadeOncePerContainerAndLocalPagesComeFromTheBundle) {
  auto vc = open("index.html?x=1#top", false);
  ASSERT_TRUE(WebPageProbe::waitForValue(*vc->webView(), "document.title", "local"));
  EXPECT_EQ(WebPageProbe::read(*vc->webView(), "location.search + location.hash"), "?x=1#top");
  EXPECT_EQ(vc->settingForKey("backupwebstorage"), "local");
  auto plugin = vc->getCommandInstance("echo");
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(vc->getCommandInstance("ECHO"), plugin);
  EXPECT_EQ(vc->getCommandInstance("nothing"), nullptr);
  EXPECT_EQ(vc->getCommandInstance("missing"), nullptr);

  auto missing = open("nowhere.html", false);
  ASSERT_TRUE(WebPageProbe::waitFor([&] {
    return WebPageProbe::read(*missing->webView(), "document.body ? document.body.textContent : ''")
               .find("ERROR: Start Page at 'www/nowhere.html' was not found.") != std::string::npos;
  }));
}

}  // namespace
