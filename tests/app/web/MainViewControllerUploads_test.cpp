// The upload actions called by a real page through the bridge library: what the page receives, what
// reaches the object storage and which jobs are queued.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/LocalImageMng.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"
#include "tests/app/web/PageAnswers.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/storage/FakeObjectStorage.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {
namespace upload_actions_test {

// call(action, argument): every answer lands in window.answers as [status word, message]; an upload
// that keeps its callback adds one entry per result.
const char* kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>上传</title>"
    "<script src=\"/cfnbridge.js\"></script><script>window.answers=[];"
    "function call(action,arg){cfnbridge.vantrel[action](arg,function(m){answers.push(['ok',m]);},"
    "function(m){answers.push(['error',m]);});}"
    "</script></head><body><p>uploads</p></body></html>";

const Value kParamError = {"error", {{"code", -1}, {"message", "参数错误"}}};
const Value kNoNetwork = {"error", {{"code", -2}, {"message", "网络不可用"}}};

std::string deployment(const std::string& path) { return NSBundle::mainBundle().deploymentString(path); }

class UploadActionsTest : public AppSandboxTest, protected PageAnswers {
 protected:
  void SetUp() override {
    storage.addKeyPair(deployment("object_storage/key_pairs/shared/key_id"),
                       deployment("object_storage/key_pairs/shared/key_secret"));
    NSBundle::mainBundle().overrideDeployment(
        {{"object_storage", {{"endpoint", storage.endpoint()}, {"addressing", "path"}}}});
    setBmr_public_host("http://" + AppDeployment::publicHost(AppDeployment::Environment::Test));
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    server.setPage("/u.html", kPage);
    stack = UINavigationController::create(UIViewController::create());
    window = driver.showInWindow(stack);
    vc = MainViewController::create();
    vc->setStartPage(server.url("/u.html"));
    stack->pushViewController(vc, false);
    driver.settle();
    ASSERT_TRUE(WebPageProbe::waitFor([&] { return vc->loadSuccessOnceTime() && !vc->webView()->isLoading(); }));
  }
  void TearDown() override {
    settle();
    Reachability::setOverride(std::nullopt);
    setBmr_public_host("");
  }

  // Lets the uploads and drains in flight finish.
  void settle() {
    driver.settle();
    RunLoop::runUntilIdle();
  }

  std::string storedPicture() {
    return LocalImageMng::saveImage(UIImage::imageWithColor(UIColor(0.1, 0.5, 0.3, 1), {32, 24}));
  }
  std::string key(const std::string& appCode, const std::string& id) { return "0000/bmr/upload/" + appCode + "/" + id; }
  std::string address(const std::string& appCode, const std::string& id) { return testUrl + "/" + key(appCode, id); }
  Data bytesOf(const std::string& id) {
    return NSFileManager::defaultManager().contentsAtPath(LocalImageMng::getlocalPathByLocalId(id)).value_or(Data());
  }

  // The queued jobs by file name.
  std::map<std::string, Value> jobs() {
    std::map<std::string, Value> found;
    const std::string folder = LocalImageMng::createImageSavePath();
    for (const auto& name : NSFileManager::defaultManager().contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string>())) {
      if (name.find(".fast") == std::string::npos) continue;
      found[name] = FastCoder::unarchiveObjectWithFile(folder + "/" + name).value_or(Value());
    }
    return found;
  }

  // Calls `action` and waits until the page holds `count` answers in all.
  Value askUntil(const std::string& action, const Value& argument, std::size_t count) {
    call(*vc, action, argument.dump());
    EXPECT_TRUE(waitForAnswers(*vc, count)) << action << " " << argument.dump() << " " << answers(*vc).dump();
    return answers(*vc);
  }

  const std::string testBucket = deployment("object_storage/environments/test/bucket");
  const std::string testUrl = deployment("object_storage/environments/test/public_url");
  FakeObjectStorage storage;
  UIDriver driver;
  WebTestServer server;
  std::shared_ptr<UINavigationController> stack;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<MainViewController> vc;
};

TEST_F(UploadActionsTest, BadArgumentsAndIdsOfAnotherFormAreParameterErrorsAndQueueNothing) {
  // A stored file whose name is no local id, and a picture outside the store.
  const std::string folder = LocalImageMng::createImageSavePath();
  const std::string lower = "bmrLocalResource_" + std::string(32, 'a');
  NSFileManager::defaultManager().createFileAtPath(folder + "/" + lower, bytesOf(storedPicture()));
  NSFileManager::defaultManager().createFileAtPath(folder + "/temp_exif", bytesOf(storedPicture()));
  NSFileManager::defaultManager().createFileAtPath(sandbox.path("Library/outside.jpg"), std::string("jpeg"));
  const std::string missing = "bmrLocalResource_" + std::string(32, 'F');
  const struct {
    const char* action;
    Value argument;
  } cases[] = {
      {"uploadImage", "not a dictionary"},
      {"uploadImage", Value::object()},
      {"uploadImage", {{"urls", Value::array()}}},
      {"uploadImage", {{"urls", "bmrLocalResource_"}}},
      {"uploadImage", {{"urls", {missing, 7}}}},
      {"uploadImage", {{"urls", {lower, "temp_exif", "../outside.jpg"}}}},
      {"uploadImage", {{"urls", {"../outside.jpg"}}, {"sync", true}}},
      {"uploadImageV2", Value::array()},
      {"uploadImageV2", {{"localId", ""}}},
      {"uploadImageV2", {{"localId", missing}}},
      {"uploadImageV2", {{"localId", lower}}},
      {"uploadImageV2", {{"localId", "../outside.jpg"}, {"sync", true}}},
  };
  std::size_t count = 0;
  for (const auto& c : cases) {
    const Value all = askUntil(c.action, c.argument, ++count);
    EXPECT_EQ(all.back(), kParamError) << c.action << " " << c.argument.dump();
  }
  settle();
  EXPECT_TRUE(jobs().empty());
  EXPECT_TRUE(storage.requests().empty());
}

TEST_F(UploadActionsTest, NotSyncAnswersTheStoredPicturesAddressesAndTheDrainUploadsThem) {
  const std::string a = storedPicture();
  const std::string b = storedPicture();
  const std::string gone = "bmrLocalResource_" + std::string(32, '0');
  const Value argument{{"urls", {a, gone, b, "../x"}}, {"appCode", "notice"}, {"maxSize", 300}, {"mine", "kept"}};
  const Value all = askUntil("uploadImage", argument, 1);
  // No address for a picture that is not stored: it will never be uploaded.
  EXPECT_EQ(all[0], (Value{"ok",
                           {{{"local_id", a}, {"server_url", address("notice", a)}},
                            {{"local_id", b}, {"server_url", address("notice", b)}}}}));
  settle();
  EXPECT_EQ(Values::dataFromString(storage.object(testBucket, key("notice", a)).value().body), bytesOf(a));
  EXPECT_EQ(Values::dataFromString(storage.object(testBucket, key("notice", b)).value().body), bytesOf(b));
  // What can never go stays as the rest of the job, which the next drain drops.
  const auto left = jobs();
  ASSERT_EQ(left.size(), 1u);
  Value rest = argument;
  rest["urls"] = {gone, "../x"};
  EXPECT_EQ(left.begin()->second, rest);

  const Value second = askUntil("uploadImageV2", {{"localId", a}, {"appCode", "approval"}}, 2);
  EXPECT_EQ(second[1], (Value{"ok", {{"localResourceId", a}, {"serverUrl", address("approval", a)}}}))
      << "the queued answer carries no code";
  settle();
  EXPECT_TRUE(storage.object(testBucket, key("approval", a)));
  EXPECT_TRUE(jobs().empty());
  EXPECT_EQ(answers(*vc).size(), 2u) << "the drain answers no page";
}

TEST_F(UploadActionsTest, WithoutNetworkSyncGetsTheNetworkAnswerAndNotSyncIsQueuedUntilItReturns) {
  const std::string a = storedPicture();
  Reachability::setOverride(Reachability::Status::NotReachable);
  settle();
  Value all = askUntil("uploadImage", {{"urls", {a}}, {"appCode", "notice"}, {"sync", true}}, 1);
  EXPECT_EQ(all[0], kNoNetwork);
  all = askUntil("uploadImageV2", {{"localId", a}, {"appCode", "notice"}, {"sync", true}}, 2);
  EXPECT_EQ(all[1], kNoNetwork);
  EXPECT_TRUE(jobs().empty()) << "the page was told; nothing is queued behind its back";

  all = askUntil("uploadImage", {{"urls", {a}}, {"appCode", "notice"}}, 3);
  EXPECT_EQ(all[2], (Value{"ok", {{{"local_id", a}, {"server_url", address("notice", a)}}}}));
  all = askUntil("uploadImageV2", {{"localId", a}, {"appCode", "sales"}}, 4);
  EXPECT_EQ(all[3], (Value{"ok", {{"localResourceId", a}, {"serverUrl", address("sales", a)}}}));
  settle();
  // Written before the page heard of them, and kept while the network is away.
  EXPECT_EQ(jobs().size(), 2u);
  EXPECT_TRUE(storage.requests().empty());

  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  ASSERT_TRUE(sandbox.runUntil([&] { return jobs().empty(); }));
  settle();
  EXPECT_TRUE(storage.object(testBucket, key("notice", a)));
  EXPECT_TRUE(storage.object(testBucket, key("sales", a)));
  EXPECT_EQ(answers(*vc).size(), 4u);
}

TEST_F(UploadActionsTest, SyncUploadsAnswerTheirResultsOnThePage) {
  const std::string a = storedPicture();
  const std::string b = storedPicture();
  Value all = askUntil("uploadImage", {{"urls", {a, "bmrLocalResource_" + std::string(32, '1'), b}}, {"appCode", "notice"}, {"sync", true}}, 1);
  EXPECT_EQ(all[0], (Value{"ok",
                           {{{"local_id", a}, {"server_url", address("notice", a)}},
                            {{"local_id", b}, {"server_url", address("notice", b)}}}}));
  EXPECT_TRUE(storage.object(testBucket, key("notice", a)));

  // Large enough to report progress before the end; the page's callback stays for every result.
  const std::string big = LocalImageMng::saveImageDt(Data(3 << 20, 0x42));
  all = askUntil("uploadImageV2", {{"localId", big}, {"appCode", "sales"}, {"sync", true}, {"isOriginal", true}}, 3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1][0], "ok");
  EXPECT_EQ(all[1][1]["code"], 0);
  EXPECT_EQ(all[1][1]["localResourceId"], big);
  EXPECT_LT(all[1][1]["progress"].get<int>(), 100);
  EXPECT_EQ(all[2], (Value{"ok", {{"localResourceId", big}, {"serverUrl", address("sales", big)}, {"code", 1}, {"progress", 100}}}));
  EXPECT_EQ(storage.object(testBucket, key("sales", big)).value().body.size(), 3u << 20);

  storage.setFailureStatus(500);
  all = askUntil("uploadImageV2", {{"localId", a}, {"appCode", "projects"}, {"sync", true}}, 4);
  EXPECT_EQ(all[3], (Value{"error", {{"code", -1}, {"message", "error:InternalError: failing as told (HTTP status 500)"}}}));
  all = askUntil("uploadImage", {{"urls", {a}}, {"appCode", "projects"}, {"sync", true}}, 5);
  EXPECT_EQ(all[4], (Value{"ok", Value::array()})) << "a picture that did not arrive is missing from the answer";
  settle();
  EXPECT_TRUE(jobs().empty()) << "sync uploads queue nothing";
}

}  // namespace upload_actions_test
}  // namespace
