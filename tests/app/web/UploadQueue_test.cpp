// The offline upload queue against the real local app server's object storage: jobs queued without
// network go up when it returns, and a drain killed in the middle loses nothing and sends no
// acknowledged picture or recording twice.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/LocalImageMng.h"
#include "app/core/UploadImageJobs.h"
#include "app/search/RecordHelper.h"
#include "app/web/MainViewController.h"
#include "app/web/PickedPictures.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"
#include "tests/app/web/LocalObjectStorage.h"
#include "tests/app/web/PageAnswers.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {
namespace upload_queue_test {

constexpr const char* kBucket = kLocalObjectBucket;

LocalAppServer::Config storageOnly(std::vector<std::string> extra = {}) {
  LocalAppServer::Config config;
  config.seedDemo = false;
  config.extraArguments = std::move(extra);
  return config;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
// Not the temporary file of a job being written.
bool isJobFile(const std::string& name) { return endsWith(name, ".fast") || endsWith(name, ".fastV2"); }

class UploadQueueTest : public AppSandboxTest {
 protected:
  ~UploadQueueTest() override {
    Reachability::setOverride(std::nullopt);
    setBmr_public_host("");
  }

  std::string storedPicture(float shade) {
    return LocalImageMng::saveImage(UIImage::imageWithColor(UIColor(shade, 0.4, 0.7, 1), {24, 16}));
  }
  static Data bytesOf(const std::string& id) {
    return NSFileManager::defaultManager().contentsAtPath(LocalImageMng::getlocalPathByLocalId(id)).value_or(Data());
  }
  static std::string key(const std::string& appCode, const std::string& id) {
    return "0000/bmr/upload/" + appCode + "/" + id;
  }
  // What the server keeps of an object, or nothing.
  static std::optional<Data> stored(const LocalAppServer& server, const std::string& appCode, const std::string& id) {
    const std::string path = server.dataDir() + "/objects/" + kBucket + "/" + key(appCode, id);
    return NSFileManager::defaultManager().contentsAtPath(path);
  }
  // How many PUTs of the object the server acknowledged.
  static int acknowledgedPuts(const LocalAppServer& server, const std::string& appCode, const std::string& id) {
    const std::string line = "PUT /" + std::string(kBucket) + "/" + key(appCode, id) + " 200";
    std::istringstream log(server.log());
    int count = 0;
    for (std::string entry; std::getline(log, entry);) {
      if (entry.size() >= line.size() && entry.compare(entry.size() - line.size(), line.size(), line) == 0) ++count;
    }
    return count;
  }
  // The local ids (with their app codes) still waiting in job files.
  static std::multimap<std::string, std::string> queued() {
    std::multimap<std::string, std::string> waiting;
    const std::string folder = LocalImageMng::createImageSavePath();
    for (const auto& name : NSFileManager::defaultManager().contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string>())) {
      if (!isJobFile(name)) continue;
      // A file the drain removes while it is listed counts as gone.
      const Value job = FastCoder::unarchiveObjectWithFile(folder + "/" + name).value_or(Value());
      if (!job.is_object()) continue;
      const std::string appCode = job.value("appCode", "");
      if (job.contains("urls")) {
        for (const auto& id : job["urls"]) waiting.emplace(appCode, id.get<std::string>());
      } else {
        waiting.emplace(appCode, job.value("localId", ""));
      }
    }
    return waiting;
  }
  static bool isQueued(const std::string& appCode, const std::string& id) {
    for (const auto& [code, waiting] : queued()) {
      if (code == appCode && waiting == id) return true;
    }
    return false;
  }
};

// The page's calls that are not sync are queued and drained; the promised addresses serve the
// pictures from the server.
class UploadQueueFromPageTest : public UploadQueueTest, protected PageAnswers {};

TEST_F(UploadQueueFromPageTest, JobsQueuedByThePageGoToTheLocalAppServer) {
  LocalAppServer server(storageOnly());
  pointUploadsAt(server);
  WebTestServer pages;
  pages.setPage("/q.html",
                "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script src=\"/cfnbridge.js\"></script>"
                "<script>window.answers=[];function call(action,arg){cfnbridge.vantrel[action](arg,"
                "function(m){answers.push(['ok',m]);},function(m){answers.push(['error',m]);});}</script>"
                "</head><body>q</body></html>");
  UIDriver driver;
  auto stack = UINavigationController::create(UIViewController::create());
  auto window = driver.showInWindow(stack);
  auto vc = MainViewController::create();
  vc->setStartPage(pages.url("/q.html"));
  stack->pushViewController(vc, false);
  driver.settle();
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return vc->loadSuccessOnceTime() && !vc->webView()->isLoading(); }));

  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  const std::string a = storedPicture(0.1f);
  const std::string b = storedPicture(0.9f);
  for (const std::string& id : {a, b}) PickedPictures::sharedInstance().grant(vc->pictureScope(), id);
  const Value first = ask(*vc, "uploadImage", Value{{"urls", {a, b}}, {"appCode", "notice"}}.dump());
  const Value second = ask(*vc, "uploadImageV2", Value{{"localId", b}, {"appCode", "approval"}}.dump());
  ASSERT_EQ(first[0], "ok") << first.dump();
  ASSERT_EQ(second[0], "ok") << second.dump();
  driver.settle();
  ASSERT_TRUE(sandbox.runUntil([] { return queued().empty(); }));
  RunLoop::runUntilIdle();

  // Every address the page was given now serves its picture from the server.
  httplib::Client http("127.0.0.1", server.port());
  std::vector<std::pair<std::string, std::string>> promised = {
      {first[1][0]["server_url"], a}, {first[1][1]["server_url"], b}, {second[1]["serverUrl"], b}};
  for (const auto& [address, id] : promised) {
    ASSERT_EQ(address.rfind(server.baseURL(), 0), 0u) << address;
    const auto fetched = http.Get(address.substr(server.baseURL().size()));
    ASSERT_TRUE(fetched) << address;
    EXPECT_EQ(fetched->status, 200) << address;
    EXPECT_EQ(Values::dataFromString(fetched->body), bytesOf(id)) << address;
  }
}

TEST_F(UploadQueueTest, ADrainKilledMidwayLosesNoJobAndSendsNoAcknowledgedPictureTwice) {
  // The fourth PUT is stored, then never answered: the drain is killed waiting for that answer. In
  // whatever order the drain visits the jobs, that PUT is one of the four-picture job's, after at
  // least one of its pictures was acknowledged.
  LocalAppServer server(storageOnly({"--stall-object-put", "4"}));
  pointUploadsAt(server);
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  std::vector<std::pair<std::string, std::string>> pictures;  // app code, local id
  for (int i = 0; i < 6; ++i) pictures.emplace_back(i < 4 ? "notice" : "sales", storedPicture(0.15f * i));
  ASSERT_TRUE(LocalImageMng::writeUploadFast(
      {{"urls", {pictures[0].second, pictures[1].second, pictures[2].second, pictures[3].second}},
       {"appCode", "notice"}}));
  ASSERT_TRUE(LocalImageMng::writeUploadFastV2({{"localId", pictures[4].second}, {"appCode", "sales"}}));
  ASSERT_TRUE(LocalImageMng::writeUploadFastV2({{"localId", pictures[5].second}, {"appCode", "sales"}}));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    UploadImageJobs::uploadImageLocal();
    ::_exit(0);
  }
  ASSERT_TRUE(server.waitForLine("stalled after storing: /cfn-test/0000/bmr/upload/"));
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the drain was still running when it was killed";

  // At the kill every picture is on the server or still queued; the stalled one is both.
  int uploaded = 0;
  for (const auto& [appCode, id] : pictures) {
    const bool onServer = stored(server, appCode, id).has_value();
    uploaded += onServer;
    EXPECT_TRUE(onServer || isQueued(appCode, id)) << id << " is lost";
    if (onServer && acknowledgedPuts(server, appCode, id) == 1) {
      EXPECT_FALSE(isQueued(appCode, id)) << id << " was acknowledged but is still queued";
    }
  }
  EXPECT_EQ(uploaded, 4);

  // A new start of the application drains what is left.
  server.kill();
  server.restart();
  pointUploadsAt(server);
  UploadImageJobs::uploadImageLocal();

  EXPECT_TRUE(queued().empty());
  for (const auto& [appCode, id] : pictures) {
    EXPECT_EQ(stored(server, appCode, id), bytesOf(id)) << id;
    EXPECT_EQ(acknowledgedPuts(server, appCode, id), 1) << id << " went up more than once";
  }
}

// A picture over the job's size goes up as a shrunk copy; while the storage cannot take it, drain after
// drain, the picture store keeps no copy of an attempt (each drain left one more).
TEST_F(UploadQueueTest, AShrunkCopyOutlivesNoDrain) {
  LocalAppServer server(storageOnly());
  pointUploadsAt(server);
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  const std::string id = LocalImageMng::saveImage(UIImage::imageWithColor(UIColor(0.2, 0.4, 0.7, 1), {400, 300}));
  ASSERT_GT(bytesOf(id).size(), 1024u);
  ASSERT_TRUE(LocalImageMng::writeUploadFastV2({{"localId", id}, {"appCode", "sales"}, {"maxSize", 1}}));
  const auto pictures = [] {
    std::size_t count = 0;
    const std::string folder = LocalImageMng::createImageSavePath();
    for (const auto& name : NSFileManager::defaultManager().contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string>())) {
      count += !isJobFile(name);
    }
    return count;
  };
  const std::size_t before = pictures();

  server.kill();
  for (int drain = 0; drain < 3; ++drain) UploadImageJobs::uploadImageLocal();
  EXPECT_EQ(pictures(), before);
  EXPECT_TRUE(isQueued("sales", id));

  server.restart();
  pointUploadsAt(server);
  UploadImageJobs::uploadImageLocal();
  EXPECT_TRUE(queued().empty());
  const auto sent = stored(server, "sales", id);
  ASSERT_TRUE(sent);
  EXPECT_LT(sent->size(), bytesOf(id).size()) << "the shrunk copy went up";
  EXPECT_EQ(pictures(), before);
}

// The voice jobs waiting in Library/Caches, by app code (one job per code here).
std::vector<std::string> queuedVoice() {
  std::vector<std::string> codes;
  const std::string folder = Sandbox::library() + "/Caches";
  for (const auto& name : NSFileManager::defaultManager().contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string>())) {
    if (name.rfind("uploadFile_", 0) != 0 || !isJobFile(name)) continue;
    const Value job = FastCoder::unarchiveObjectWithFile(folder + "/" + name).value_or(Value());
    if (job.is_object()) codes.push_back(job.value("appCode", ""));
  }
  return codes;
}

// Acknowledged PUTs of a voice job's MP3 (each copy has a new name; the app code tells the job).
int acknowledgedVoicePuts(const LocalAppServer& server, const std::string& appCode) {
  const std::string start = "PUT /" + std::string(kBucket) + "/0000/bmr/upload/" + appCode + "/" + RecordHelper::kVoicePrefix;
  std::istringstream log(server.log());
  int count = 0;
  for (std::string entry; std::getline(log, entry);) {
    if (entry.find(start) != std::string::npos && endsWith(entry, " 200")) ++count;
  }
  return count;
}

TEST_F(UploadQueueTest, AVoiceDrainKilledMidwayLosesNoRecordingAndAcknowledgesEachOnce) {
  // The second PUT is stored and never answered: the drain dies waiting for it.
  LocalAppServer server(storageOnly({"--stall-object-put", "2"}));
  pointUploadsAt(server);
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  std::vector<std::string> codes;
  for (int i = 0; i < 4; ++i) {
    const std::string id = RecordHelper::newVoiceLocalId();
    // Half a second of a quiet ramp as 16-bit samples.
    std::ofstream pcm(RecordHelper::getLocalFileFullPath(id), std::ios::binary);
    for (std::int16_t sample = 0; sample < 8000; ++sample) {
      const std::int16_t value = static_cast<std::int16_t>((sample % 200) * (i + 1));
      pcm.write(reinterpret_cast<const char*>(&value), sizeof value);
    }
    pcm.close();
    codes.push_back("voice" + std::to_string(i));
    RecordHelper::writeUploadFile({{"localId", id}, {"appCode", codes.back()}});
  }
  ASSERT_EQ(queuedVoice().size(), 4u);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MainViewController::uploadFileLocal();
    ::_exit(0);
  }
  ASSERT_TRUE(server.waitForLine("stalled after storing: /cfn-test/0000/bmr/upload/voice"));
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the drain was still running when it was killed";

  // Each recording is acknowledged and no longer queued, or still queued.
  const auto waiting = queuedVoice();
  int acknowledged = 0;
  for (const std::string& code : codes) {
    const bool queuedNow = std::count(waiting.begin(), waiting.end(), code) == 1;
    const int puts = acknowledgedVoicePuts(server, code);
    EXPECT_TRUE(puts == 1 ? !queuedNow : puts == 0 && queuedNow) << code << ": " << puts << " acknowledged";
    acknowledged += puts;
  }
  EXPECT_EQ(acknowledged, 1) << "one went up before the stall";

  // The next start uploads the rest; no recording is acknowledged twice.
  server.kill();
  server.restart();
  pointUploadsAt(server);
  MainViewController::uploadFileLocal();
  EXPECT_TRUE(queuedVoice().empty());
  for (const std::string& code : codes) EXPECT_EQ(acknowledgedVoicePuts(server, code), 1) << code;
}

}  // namespace upload_queue_test
}  // namespace
