// The upload actions called by a real page through the bridge library: what the page receives, what
// reaches the object storage and which jobs are queued.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/LocalImageMng.h"
#include "app/search/RecordHelper.h"
#include "app/web/MainViewController.h"
#include "app/web/PickedPictures.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"
#include "tests/app/web/LocalObjectStorage.h"
#include "tests/app/web/PageAnswers.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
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

// Compared with a whole entry of window.answers, so the status word and the message have to match
// together. The outer braces make an array because their first element is a plain string; the
// inner pairs make an object.
const Value kParamError = {"error", {{"code", -1}, {"message", "参数错误"}}};
const Value kNoNetwork = {"error", {{"code", -2}, {"message", "网络不可用"}}};

std::string deployment(const std::string& path) { return NSBundle::mainBundle().deploymentString(path); }

// Passed to the `objects` member's initializer, which runs before SetUp, so the config has to be
// complete when it is returned.
LocalAppServer::Config storageOnly() {
  LocalAppServer::Config config;
  config.seedDemo = false;
  return config;
}

// The uploads go to the local app server's object storage.
class UploadActionsTest : public AppSandboxTest, protected PageAnswers {
 protected:
  // The order matters: the upload target, the network status and the page are all in place before
  // the controller starts loading. The final wait is needed because call() and the bridge exist
  // only once the page has loaded. If it fails, gtest skips the test body but still runs TearDown.
  void SetUp() override {
    pointUploadsAt(objects);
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
  // Settling comes first, so work in flight ends while the network override and the storage server
  // are still there. The two resets undo state that lives outside the fixture and would otherwise
  // reach the next test.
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

  // A picture this container picked.
  std::string storedPicture() {
    // Saving alone is not enough: the grant ties the id to this controller's picture scope, and an
    // id granted elsewhere is refused. It needs `vc`, so it can be called only after SetUp has
    // created the controller.
    const std::string id = LocalImageMng::saveImage(UIImage::imageWithColor(UIColor(0.1, 0.5, 0.3, 1), {32, 24}));
    PickedPictures::sharedInstance().grant(vc->pictureScope(), id);
    return id;
  }
  // The object's name inside the bucket: app code "notice" and id X give
  // "0000/bmr/upload/notice/X". stored() and address() both build on it, so the file check and the
  // expected URL cannot drift apart.
  std::string key(const std::string& appCode, const std::string& id) { return "0000/bmr/upload/" + appCode + "/" + id; }
  std::string address(const std::string& appCode, const std::string& id) {
    return deployment("object_storage/environments/test/public_url") + "/" + key(appCode, id);
  }
  // What the server keeps of an object, or nothing.
  std::optional<Data> stored(const std::string& appCode, const std::string& id) {
    // Reads the server's own file from disk instead of downloading it, so the check does not
    // depend on the client code under test.
    return NSFileManager::defaultManager().contentsAtPath(objectsFolder() + "/" + key(appCode, id));
  }
  std::string objectsFolder() const { return objects.dataDir() + "/objects/" + kLocalObjectBucket; }
  // Every object PUT the server heard of, answered or not.
  int puts() {
    std::istringstream log(objects.log());
    int count = 0;
    for (std::string entry; std::getline(log, entry);) {
      // The slash after the bucket name limits the match to requests for something inside this
      // bucket. Only the log of `objects` is read, so requests to another storage, such as the
      // failing one, are not counted.
      if (entry.find("PUT /" + std::string(kLocalObjectBucket) + "/") != std::string::npos) ++count;
    }
    return count;
  }
  Data bytesOf(const std::string& id) {
    // A missing file gives empty data here, while stored() gives no value at all. Comparing the
    // two therefore fails when both files are missing, instead of passing by accident.
    return NSFileManager::defaultManager().contentsAtPath(LocalImageMng::getlocalPathByLocalId(id)).value_or(Data());
  }

  // The queued jobs by file name.
  std::map<std::string, Value> jobs() {
    std::map<std::string, Value> found;
    const std::string folder = LocalImageMng::createImageSavePath();
    for (const auto& name : NSFileManager::defaultManager().contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string>())) {
      const auto endsWith = [&](const std::string& end) {
        // The size check has to come first: for a name shorter than the ending the subtraction
        // would wrap round, and compare() would throw.
        return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
      };
      // Pictures lie in the same folder as the jobs, so only the endings tell them apart. Both are
      // needed, since a name ending in ".fastV2" does not end in ".fast".
      if (!endsWith(".fast") && !endsWith(".fastV2")) continue;
      // An archive that cannot be read is still listed, with a null value, so a damaged job does
      // not pass for an empty queue.
      found[name] = FastCoder::unarchiveObjectWithFile(folder + "/" + name).value_or(Value());
    }
    return found;
  }

  // A recording put in place as if recorded: `samples` of a 16-bit square tone in Documents.
  std::string placeRecording(std::size_t samples) {
    const std::string id = RecordHelper::newVoiceLocalId();
    std::ofstream out(RecordHelper::getLocalFileFullPath(id), std::ios::binary);
    for (std::size_t i = 0; i < samples; ++i) {
      // The sign flips every 16 samples: 0 to 15 give -8000, 16 to 31 give 8000, so one period is
      // 32 samples. At two bytes each, 16000 samples make a file of 32000 bytes.
      const std::int16_t value = static_cast<std::int16_t>((i / 16) % 2 ? 8000 : -8000);
      out.write(reinterpret_cast<const char*>(&value), 2);
    }
    return id;
  }

  // Calls `action` and waits until the page holds `count` answers in all.
  Value askUntil(const std::string& action, const Value& argument, std::size_t count) {
    // `count` is the running total since the page loaded, not the number of new answers, because
    // window.answers is never emptied. A timeout is recorded without ending the test, and the list
    // returned may then be shorter than `count`.
    call(*vc, action, argument.dump());
    EXPECT_TRUE(waitForAnswers(*vc, count)) << action << " " << argument.dump() << " " << answers(*vc).dump();
    return answers(*vc);
  }

  // Members are destroyed in reverse order, so the fixture lets go of the controller, window and
  // stack before the page server and the object storage shut down.
  LocalAppServer objects{storageOnly()};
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
  // Real picture bytes are used, so the refusal cannot be blamed on unreadable content. `lower`
  // has a file behind it, while `missing` below is written in capitals and has none.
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
    // The nth case waits for n answers and checks the last one, so a case that stays silent fails
    // at its own place in the table.
    const Value all = askUntil(c.action, c.argument, ++count);
    EXPECT_EQ(all.back(), kParamError) << c.action << " " << c.argument.dump();
  }
  // Without settling first, a job or an upload started late by one of the cases could slip past
  // the two checks below.
  settle();
  EXPECT_TRUE(jobs().empty());
  EXPECT_EQ(puts(), 0);
}

TEST_F(UploadActionsTest, NotSyncAnswersTheStoredPicturesAddressesAndTheDrainUploadsThem) {
  const std::string a = storedPicture();
  const std::string b = storedPicture();
  const std::string gone = "bmrLocalResource_" + std::string(32, '0');
  // The list mixes two stored pictures with two entries that can never be sent. "mine" is an extra
  // key that has to survive in the queued job along with the others.
  const Value argument{{"urls", {a, gone, b, "../x"}}, {"appCode", "notice"}, {"maxSize", 300}, {"mine", "kept"}};
  const Value all = askUntil("uploadImage", argument, 1);
  // No address for a picture that is not stored: it will never be uploaded.
  EXPECT_EQ(all[0], (Value{"ok",
                           {{{"local_id", a}, {"server_url", address("notice", a)}},
                            {{"local_id", b}, {"server_url", address("notice", b)}}}}));
  settle();
  EXPECT_EQ(stored("notice", a), bytesOf(a));
  EXPECT_EQ(stored("notice", b), bytesOf(b));
  // What can never go stays as the rest of the job, which the next drain drops.
  const auto left = jobs();
  // Fatal, because the check below dereferences begin(), which an empty map does not allow.
  ASSERT_EQ(left.size(), 1u);
  // The drain takes a and b out of "urls" and leaves [gone, "../x"] in their order, with appCode,
  // maxSize and mine unchanged.
  Value rest = argument;
  rest["urls"] = {gone, "../x"};
  EXPECT_EQ(left.begin()->second, rest);

  // The other app code gives the same picture a new key, so the bytes found under "approval" must
  // come from this call. Its drain is also the one that drops the leftover job, which is why the
  // queue ends up empty.
  const Value second = askUntil("uploadImageV2", {{"localId", a}, {"appCode", "approval"}}, 2);
  EXPECT_EQ(second[1], (Value{"ok", {{"localResourceId", a}, {"serverUrl", address("approval", a)}}}))
      << "the queued answer carries no code";
  settle();
  EXPECT_EQ(stored("approval", a), bytesOf(a));
  EXPECT_TRUE(jobs().empty());
  EXPECT_EQ(answers(*vc).size(), 2u) << "the drain answers no page";
}

// Without network every picture upload, sync or not, gets the network answer and nothing is queued:
// the page was told and can ask again.
TEST_F(UploadActionsTest, WithoutNetworkEveryPictureUploadGetsTheNetworkAnswerAndNothingIsQueued) {
  // The picture is stored and granted while the network is still up, so the missing network is the
  // only reason left for the refusals.
  const std::string a = storedPicture();
  Reachability::setOverride(Reachability::Status::NotReachable);
  settle();
  const std::vector<std::pair<std::string, Value>> asks = {
      {"uploadImage", {{"urls", {a}}, {"appCode", "notice"}, {"sync", true}}},
      {"uploadImageV2", {{"localId", a}, {"appCode", "notice"}, {"sync", true}}},
      {"uploadImage", {{"urls", {a}}, {"appCode", "notice"}}},
      {"uploadImageV2", {{"localId", a}, {"appCode", "sales"}}},
  };
  for (std::size_t i = 0; i < asks.size(); ++i) {
    const Value all = askUntil(asks[i].first, asks[i].second, i + 1);
    EXPECT_EQ(all[i], kNoNetwork) << asks[i].first << " " << asks[i].second.dump();
  }
  settle();
  EXPECT_TRUE(jobs().empty());

  // A job kept in secret could go out once the network is back. No PUT and no further answer after
  // settling show that there was none.
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  settle();
  EXPECT_EQ(puts(), 0);
  EXPECT_EQ(answers(*vc).size(), asks.size());
}

TEST_F(UploadActionsTest, SyncUploadsAnswerTheirResultsOnThePage) {
  const std::string a = storedPicture();
  const std::string b = storedPicture();
  // The id in the middle has no stored picture. It is left out of the answer, and the pictures
  // before and after it are still uploaded.
  Value all = askUntil("uploadImage", {{"urls", {a, "bmrLocalResource_" + std::string(32, '1'), b}}, {"appCode", "notice"}, {"sync", true}}, 1);
  EXPECT_EQ(all[0], (Value{"ok",
                           {{{"local_id", a}, {"server_url", address("notice", a)}},
                            {{"local_id", b}, {"server_url", address("notice", b)}}}}));
  EXPECT_EQ(stored("notice", a), bytesOf(a));

  // Large enough to report progress before the end; the page's callback stays for every result.
  const std::string big = LocalImageMng::saveImageDt(Data(3 << 20, 0x42));
  PickedPictures::sharedInstance().grant(vc->pictureScope(), big);
  // Waits for three answers in all: the one from uploadImage above, one progress report with code
  // 0 and a value below 100, and the final result with code 1 and progress 100.
  all = askUntil("uploadImageV2", {{"localId", big}, {"appCode", "sales"}, {"sync", true}, {"isOriginal", true}}, 3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1][0], "ok");
  EXPECT_EQ(all[1][1]["code"], 0);
  EXPECT_EQ(all[1][1]["localResourceId"], big);
  EXPECT_LT(all[1][1]["progress"].get<int>(), 100);
  EXPECT_EQ(all[2], (Value{"ok", {{"localResourceId", big}, {"serverUrl", address("sales", big)}, {"code", 1}, {"progress", 100}}}));
  EXPECT_EQ(stored("sales", big).value_or(Data()).size(), 3u << 20);

  // A storage that fails (the local server never does).
  FakeObjectStorage failing;
  // The failing storage is given the key pair named in the deployment, so the app can keep its own
  // credentials. Path addressing puts the bucket in the path and not in the host name, which suits
  // a local endpoint.
  failing.addKeyPair(deployment("object_storage/key_pairs/shared/key_id"),
                     deployment("object_storage/key_pairs/shared/key_secret"));
  NSBundle::mainBundle().overrideDeployment({{"object_storage", {{"endpoint", failing.endpoint()}, {"addressing", "path"}}}});
  failing.setFailureStatus(500);
  // The same failure shows differently in the two actions: uploadImageV2 passes the storage's
  // error text to the error callback, while uploadImage succeeds with an empty list.
  all = askUntil("uploadImageV2", {{"localId", a}, {"appCode", "projects"}, {"sync", true}}, 4);
  EXPECT_EQ(all[3], (Value{"error", {{"code", -1}, {"message", "error:InternalError: failing as told (HTTP status 500)"}}}));
  all = askUntil("uploadImage", {{"urls", {a}}, {"appCode", "projects"}, {"sync", true}}, 5);
  EXPECT_EQ(all[4], (Value{"ok", Value::array()})) << "a picture that did not arrive is missing from the answer";
  // Settles while `failing` still exists; it is destroyed on leaving the test body, before
  // TearDown settles again.
  settle();
  EXPECT_TRUE(jobs().empty()) << "sync uploads queue nothing";
}

TEST_F(UploadActionsTest, UploadVoiceSendsANewMp3CopyUnderItsOwnName) {
  const std::string recording = placeRecording(16000);
  const std::string missing = "cfnVoice_0F0E0D0C-0B0A-0908-0706-050403020100.pcm";
  // Seen from Documents, "../Library/secret.pcm" leads to this existing file, so the parameter
  // error is not simply due to a missing one.
  NSFileManager::defaultManager().createFileAtPath(sandbox.path("Library/secret.pcm"), std::string("pcm"));
  std::size_t count = 0;
  // In turn: no id, a path leading out of the folder, a well-formed name without a file, and the
  // id of a stored picture instead of a recording.
  for (const Value& argument : {Value::object(), Value{{"localId", "../Library/secret.pcm"}}, Value{{"localId", missing}},
                                Value{{"localId", LocalImageMng::saveImageDt(Data(64, 1))}}}) {
    EXPECT_EQ(askUntil("uploadVoice", argument, ++count).back(), kParamError) << argument.dump();
  }
  Reachability::setOverride(Reachability::Status::NotReachable);
  EXPECT_EQ(askUntil("uploadVoice", {{"localId", recording}, {"appCode", "media"}}, ++count).back(), kNoNetwork);
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);

  // Not sync still uploads at once; the results name the MP3 copy, not the recording.
  call(*vc, "uploadVoice", Value{{"localId", recording}, {"appCode", "media"}, {"sync", false}}.dump());
  ASSERT_TRUE(WebPageProbe::waitForValue(*vc->webView(), "answers[answers.length-1][1].code === 1", "true"))
      << answers(*vc).dump();
  const Value done = answers(*vc).back();
  // The copy's name is new and cannot be known beforehand, so it is taken from the answer and then
  // used to check the address, the local file and the stored object.
  const std::string mp3 = done[1].value("localResourceId", "");
  EXPECT_EQ(done, (Value{"ok", {{"localResourceId", mp3}, {"serverUrl", address("media", mp3)}, {"code", 1}, {"progress", 100}}}));
  EXPECT_EQ(mp3.rfind("cfnVoice_", 0), 0u) << mp3;
  EXPECT_EQ(mp3.substr(mp3.size() - 4), ".mp3");
  const auto copy = NSFileManager::defaultManager().contentsAtPath(RecordHelper::getLocalFileFullPath(mp3));
  ASSERT_TRUE(copy);
  EXPECT_EQ(stored("media", mp3), *copy);
}

TEST_F(UploadActionsTest, TheVoiceDrainSendsQueuedRecordingsAndKeepsTheOnesItCannot) {
  const std::string recording = placeRecording(8000);
  // Two jobs that differ only in their recording: the first has a file behind it, the second names
  // one that was never made.
  RecordHelper::writeUploadFile({{"localId", recording}, {"appCode", "media"}});
  RecordHelper::writeUploadFile({{"localId", "cfnVoice_0F0E0D0C-0B0A-0908-0706-050403020100.pcm"}, {"appCode", "media"}});
  // Another cache of the same archive format is no voice job.
  const std::string otherCache = Sandbox::library() + "/Caches/custom.fast";
  // Holds the same kind of content as a real job, so only its file name sets it apart. Its app
  // code is "other", and the single PUT expected below shows that it was not sent.
  ASSERT_TRUE(FastCoder::archiveRootObject({{"localId", recording}, {"appCode", "other"}}, otherCache));
  const auto voiceJobs = [] {
    std::vector<std::string> names;
    for (const auto& name : NSFileManager::defaultManager().contentsOfDirectoryAtPath(Sandbox::library() + "/Caches").value_or(std::vector<std::string>())) {
      if (name.rfind("uploadFile_", 0) == 0) names.push_back(name);
    }
    return names;
  };
  ASSERT_EQ(voiceJobs().size(), 2u);

  // Started directly and not through the page, so any entry in window.answers would have to come
  // from the drain itself.
  vc->uploadFileThread();
  settle();
  // The folder is listed because the name of the uploaded object is not known in advance.
  const auto sent = NSFileManager::defaultManager()
                        .contentsOfDirectoryAtPath(objectsFolder() + "/0000/bmr/upload/media")
                        .value_or(std::vector<std::string>());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("cfnVoice_", 0), 0u) << sent[0];
  EXPECT_EQ(puts(), 1);
  EXPECT_EQ(voiceJobs().size(), 1u) << "the job whose recording is gone stays for a later drain";
  EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(otherCache));
  EXPECT_EQ(answers(*vc).size(), 0u) << "the drain answers no page";
}

TEST_F(UploadActionsTest, PicturesAnotherLightAppPickedAreNotThisPagesToUpload) {
  const std::string mine = storedPicture();
  const std::string theirs = LocalImageMng::saveImage(UIImage::imageWithColor(UIColor(0.9, 0.1, 0.1, 1), {8, 8}));
  // The picture exists and its id is valid; only the scope it is granted to differs from this
  // page's.
  PickedPictures::sharedInstance().grant("app:elsewhere", theirs);
  // In a list the foreign picture is silently left out and the page's own still gets its address.
  // Asked for alone through uploadImageV2, it is a parameter error.
  const Value first = askUntil("uploadImage", {{"urls", {theirs, mine}}, {"appCode", "notice"}}, 1);
  EXPECT_EQ(first[0], (Value{"ok", {{{"local_id", mine}, {"server_url", address("notice", mine)}}}}));
  const Value second = askUntil("uploadImageV2", {{"localId", theirs}, {"appCode", "notice"}}, 2);
  EXPECT_EQ(second[1], kParamError);
  settle();
  EXPECT_EQ(stored("notice", mine), bytesOf(mine));
  EXPECT_FALSE(stored("notice", theirs)) << "neither the answer nor the drain reached it";
  // Unlike the ids without a stored picture in the drain test, the foreign id leaves no remaining
  // job behind.
  EXPECT_TRUE(jobs().empty());
}

}  // namespace upload_actions_test
}  // namespace
