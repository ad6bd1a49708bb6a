/*
 * These tests drive both upload protocols, the progress throttle and the upload job queue against
 * a fake object storage. A picture saved in the local store gets an id, and that id with an app
 * code forms the object key under which the tests look for the uploaded bytes. The second protocol
 * also reports through a result sink, so those tests run the sandbox until the results have
 * arrived. Queued jobs are files in the picture folder, and a drain is judged by which files and
 * stored objects are left after it.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>

#include "app/core/AliyunOssMng.h"
#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/LocalImageMng.h"
#include "app/core/UploadImageJobs.h"
#include "app/core/UploadProgressThrottle.h"
#include "app/core/VTKeys.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/Value.h"
#include "platform/services/ObjectStorageClient.h"
#include "platform/uikit/UIImage.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/storage/FakeObjectStorage.h"

namespace {

// Expected buckets, addresses and keys are looked up in the main bundle's deployment settings, so
// the tests hold no copy of them.
std::string deployment(const std::string& path) { return NSBundle::mainBundle().deploymentString(path); }

// One call of a result sink. The fields stand in the order of the sink's parameters, because the
// sinks build a Result from a braced list.
struct Result {
  int status = 0;
  Value message;
  bool keepCallback = false;
};

// The test environment's bucket on a fake endpoint that knows the deployment's key pairs.
class ObjectStorageUpload : public AppSandboxTest {
 protected:
  // The members below are built before this body runs, so the fake storage can already give its
  // endpoint. The production environment signs with its own key pair while test and pre-release
  // share one, hence two registrations.
  ObjectStorageUpload() {
    storage.addKeyPair(deployment("object_storage/key_pairs/shared/key_id"),
                       deployment("object_storage/key_pairs/shared/key_secret"));
    storage.addKeyPair(deployment("object_storage/key_pairs/production/key_id"),
                       deployment("object_storage/key_pairs/production/key_secret"));
    // With path addressing the bucket travels in the URL path instead of the host name, so one
    // local endpoint can serve any bucket.
    NSBundle::mainBundle().overrideDeployment(
        {{"object_storage", {{"endpoint", storage.endpoint()}, {"addressing", "path"}}}});
    // The public host decides the environment. This one leads to the test row, from which
    // testBucket and testUrl are read.
    setBmr_public_host("http://" + AppDeployment::publicHost(AppDeployment::Environment::Test));
    // A drain tries nothing without a network, so the state is fixed here rather than taken from
    // the machine running the tests.
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  }
  // The reachability override and the public host outlive the fixture, so both are put back for
  // the next test.
  ~ObjectStorageUpload() override {
    Reachability::setOverride(std::nullopt);
    setBmr_public_host("");
  }

  // Returns the local id, which is also the last part of the object key. A larger side gives a
  // larger file, which the size limit test relies on.
  std::string storedPicture(CGFloat side = 40) {
    return LocalImageMng::saveImage(UIImage::imageWithColor(UIColor(0.2, 0.4, 0.6, 1), {side, side}));
  }

  // The sink keeps a reference to the vector, so the vector must outlive any upload that can still
  // report.
  AliyunOssMng::ResultSink into(std::vector<Result>& results) {
    return [&results](int status, const Value& message, bool keep) { results.push_back({status, message, keep}); };
  }

  // Jobs lie in the same folder as the pictures and are told apart by ".fast" in their names. A
  // folder that can't be listed counts as holding no jobs.
  std::vector<std::string> jobFiles() {
    std::vector<std::string> jobs;
    const auto names = NSFileManager::defaultManager().contentsOfDirectoryAtPath(LocalImageMng::createImageSavePath());
    for (const auto& name : names.value_or(std::vector<std::string>())) {
      if (name.find(".fast") != std::string::npos) jobs.push_back(name);
    }
    return jobs;
  }

  // Both are read before the constructor body overrides the deployment, which is harmless because
  // the override names just the endpoint and the addressing.
  const std::string testBucket = deployment("object_storage/environments/test/bucket");
  const std::string testUrl = deployment("object_storage/environments/test/public_url");
  FakeObjectStorage storage;
  // A shared instance that lives on from test to test, so the tests call initOSSClient() after
  // changing the settings it depends on.
  AliyunOssMng& manager = AliyunOssMng::sharedInstance();
};

TEST_F(ObjectStorageUpload, TheEnvironmentFollowsThePublicHostComparedAsText) {
  using Environment = AppDeployment::Environment;
  // Each row gives the https switch and the public host, then the environment whose address is
  // expected and the key pair that signs for it.
  const struct {
    bool https;
    std::string host;
    const char* environment;
    const char* pair;
  } cases[] = {
      {true, "https://" + AppDeployment::publicHost(Environment::Production), "production", "production"},
      {false, "http://" + AppDeployment::publicHost(Environment::Production), "production", "production"},
      {true, "https://" + AppDeployment::publicHost(Environment::PreRelease), "prerelease", "shared"},
      // The pre-release host written with the other scheme falls to the test row.
      {true, "http://" + AppDeployment::publicHost(Environment::PreRelease), "test", "shared"},
      {false, "", "test", "shared"},
  };
  for (const auto& c : cases) {
    NSUserDefaults::standardUserDefaults().setBool(c.https, kUserDefaultsEnableHttps);
    setBmr_public_host(c.host);
    manager.initOSSClient();
    const std::string base = std::string("object_storage/environments/") + c.environment;
    EXPECT_EQ(manager.accessUrl(), deployment(base + "/public_url")) << c.host;
    EXPECT_EQ(manager.ossClient()->credential().accessKeyId,
              deployment(std::string("object_storage/key_pairs/") + c.pair + "/key_id"))
        << c.host;
    EXPECT_EQ(manager.makeImageOssUrl("bmrLocalResource_1", "20000"),
              deployment(base + "/public_url") + "/0000/bmr/upload/20000/bmrLocalResource_1")
        << c.host;
  }
  // The client checked here is the one built for the last row. Two retries mean up to three
  // requests per upload, a number the failure test counts on; 86400 seconds is one day for a whole
  // transfer.
  EXPECT_EQ(manager.ossClient()->configuration().maxRetryCount, 2);
  EXPECT_EQ(manager.ossClient()->configuration().timeoutIntervalForRequest, 30);
  EXPECT_EQ(manager.ossClient()->configuration().timeoutIntervalForResource, 86400);
}

TEST_F(ObjectStorageUpload, FirstProtocolPutsTheFileUnderTheUploadKeyWithAValidSignature) {
  const std::string id = storedPicture();
  manager.initOSSClient();
  // The first protocol has no sink. Its return value is the whole answer, and the object can be
  // looked up as soon as the call is back.
  ASSERT_TRUE(manager.uploadObjectSyncV1(LocalImageMng::getlocalPathByLocalId(id), "20000", id));

  const auto stored = storage.object(testBucket, "0000/bmr/upload/20000/" + id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(Values::dataFromString(stored->body),
            *NSFileManager::defaultManager().contentsAtPath(LocalImageMng::getlocalPathByLocalId(id)));
  ASSERT_EQ(storage.requests().size(), 1u);
  EXPECT_TRUE(storage.requests()[0].signatureValid);
  // rfind with position 0 tests for a prefix. The colon at its end makes sure the whole key id
  // matched and not just its beginning.
  EXPECT_EQ(storage.requests()[0].header("Authorization").rfind("CFOS " + deployment("object_storage/key_pairs/shared/key_id") + ":", 0), 0u);
}

TEST_F(ObjectStorageUpload, AppCodesAndNamesThatLeaveTheUploadFolderAreRefused) {
  const std::string id = storedPicture();
  const std::string path = LocalImageMng::getlocalPathByLocalId(id);
  manager.initOSSClient();
  // A bare parent step, parent steps inside a longer path, and a line break. The app code becomes
  // part of the object key, so each of them must be turned down before a request goes out.
  for (const std::string appCode : {"..", "a/../../b", "x\ny"}) {
    EXPECT_FALSE(manager.uploadObjectSyncV1(path, appCode, id)) << appCode;
  }
  EXPECT_FALSE(manager.uploadObjectSyncV1(path, "20000", "../secret"));
  std::vector<Result> results;
  // The second protocol answers a refusal twice: it returns false at once, and the sink receives
  // an error result that arrives once the sandbox runs.
  EXPECT_FALSE(manager.uploadObjectSyncV2(path, "..", id, 1000, into(results)));
  sandbox.runUntil([&] { return !results.empty(); });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, AliyunOssMng::kStatusError);
  EXPECT_EQ(results[0].message["code"], -1);
  EXPECT_TRUE(storage.requests().empty());
  // A page that sent no app code still uploads.
  EXPECT_TRUE(manager.uploadObjectSyncV1(path, "", id));
  // An empty app code leaves its place in the key empty, so two slashes follow each other.
  EXPECT_TRUE(storage.object(testBucket, "0000/bmr/upload//" + id));
}

TEST_F(ObjectStorageUpload, SecondProtocolReportsOnTheMainQueueAndEndsWithCodeOne) {
  // Large enough to go out in several pieces.
  const std::string id = LocalImageMng::saveImageDt(Data(4 << 20, 0x5A));
  manager.initOSSClient();
  // The vector has no lock. It is filled on the main queue, which onMain verifies, while the three
  // flags are atomic because other threads may write them.
  std::vector<Result> results;
  std::atomic<bool> returned{false};
  std::atomic<bool> uploaded{false};
  std::atomic<bool> onMain{true};
  const auto sink = [&](int status, const Value& message, bool keep) {
    if (!DispatchQueue::main().isCurrent()) onMain = false;
    results.push_back({status, message, keep});
  };
  // The upload blocks its caller, so it runs on a global queue and leaves the main queue free to
  // deliver results. The block refers to locals of this test, which is why the wait below includes
  // returned.
  DispatchQueue::global().async([&] {
    uploaded = manager.uploadObjectSyncV2(LocalImageMng::getlocalPathByLocalId(id), "20000", id, 1000, sink);
    returned = true;
  });
  // Code 0 marks progress, so the wait ends at a final result, be it 1 for success or -1 for an
  // error.
  ASSERT_TRUE(sandbox.runUntil([&] { return returned && !results.empty() && results.back().message["code"] != 0; }));
  // Lets any late result arrive before the count is checked.
  sandbox.runUntilIdle();

  EXPECT_TRUE(uploaded);
  EXPECT_TRUE(onMain);
  const std::string serverUrl = testUrl + "/0000/bmr/upload/20000/" + id;
  // The clock stands still during the transfer: one progress result passes, the rest fall in its interval.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].status, AliyunOssMng::kStatusOK);
  EXPECT_TRUE(results[0].keepCallback);
  EXPECT_EQ(results[0].message["code"], 0);
  EXPECT_EQ(results[0].message["localResourceId"], id);
  EXPECT_EQ(results[0].message["serverUrl"], serverUrl);
  // Progress stays below 100 because that value belongs to the final result.
  EXPECT_LT(results[0].message["progress"].get<int>(), 100);
  EXPECT_EQ(results[1].status, AliyunOssMng::kStatusOK);
  // Even the final success keeps the callback open; the error result is the one that closes it.
  EXPECT_TRUE(results[1].keepCallback);
  EXPECT_EQ(results[1].message, (Value{{"localResourceId", id}, {"serverUrl", serverUrl}, {"code", 1}, {"progress", 100}}));
  EXPECT_TRUE(storage.object(testBucket, "0000/bmr/upload/20000/" + id));
}

TEST_F(ObjectStorageUpload, SecondProtocolFailureIsAnErrorResultThatClosesTheCallback) {
  storage.setFailureStatus(500);
  const std::string id = storedPicture();
  manager.initOSSClient();
  std::vector<Result> results;
  EXPECT_FALSE(manager.uploadObjectSyncV2(LocalImageMng::getlocalPathByLocalId(id), "20000", id, 1000, into(results)));
  // Progress may come before the error, so the wait looks at the last result and not at the first.
  ASSERT_TRUE(sandbox.runUntil([&] { return !results.empty() && results.back().status == AliyunOssMng::kStatusError; }));
  const Result& last = results.back();
  EXPECT_FALSE(last.keepCallback);
  EXPECT_EQ(last.message["code"], -1);
  EXPECT_EQ(last.message["message"], "error:InternalError: failing as told (HTTP status 500)");
  // One first attempt and two retries make three requests.
  EXPECT_EQ(storage.requests().size(), 3u) << "the client's own two retries";
}

TEST(UploadProgressThrottleTest, ReportsTheFirstAtOnceThenOncePerIntervalAndNever100) {
  // The time is passed in with each report, so no real clock is involved. The steps share one
  // throttle and their order matters: after the report at 5000, 5500 is too early and 6000 is
  // exactly one interval later, giving 350 * 100 / 1000 = 35. At 6999 just 999 ms have passed
  // since then.
  UploadProgressThrottle throttle(1000);
  const struct {
    std::int64_t sent;  // of 1000 bytes
    double now;         // milliseconds
    std::optional<std::int64_t> reported;
  } steps[] = {
      {100, 5000, 10},            // the first report always passes
      {200, 5500, std::nullopt},  // within the interval
      {350, 6000, 35},            // a whole interval later
      {990, 6999, std::nullopt},
      {1000, 8000, std::nullopt},  // 100 % is left to the final result
      {999, 9000, 99},             // 99.9 % is 99 in whole percent
  };
  for (const auto& step : steps) EXPECT_EQ(throttle.report(step.sent, 1000, step.now), step.reported) << step.sent;
  // A fresh throttle would let its first report pass, so the silence comes from the total of 0 and
  // not from the interval.
  EXPECT_EQ(UploadProgressThrottle(1000).report(0, 0, 1), std::nullopt) << "no percent of an empty file";
}

TEST_F(ObjectStorageUpload, JobFieldsFallBackToTheirDefaults) {
  // maxSize counts in units of 1024 bytes, so "50" becomes 51200, and zero or a negative number
  // gives the default of 300 units. Numbers written as text are accepted. An interval of 200 comes
  // out as 1000, and a job that is no dictionary gets both defaults.
  const struct {
    Value job;
    std::size_t limit;
    int interval;
  } cases[] = {
      {Value::object(), 300 * 1024, 1000},
      {{{"maxSize", 0}, {"interval", 200}}, 300 * 1024, 1000},
      {{{"maxSize", -5}, {"interval", "5000"}}, 300 * 1024, 5000},
      {{{"maxSize", "50"}, {"interval", 1500}}, 50 * 1024, 1500},
      {Value("not a job"), 300 * 1024, 1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UploadImageJobs::limitOf(c.job), c.limit) << c.job.dump();
    EXPECT_EQ(UploadImageJobs::intervalOf(c.job), c.interval) << c.job.dump();
  }
}

TEST_F(ObjectStorageUpload, APictureOverTheLimitIsShrunkButKeepsThePagesIdInTheKey) {
  const std::string id = storedPicture(400);
  // Counted after the original was saved, so an equal count later means that the shrunk copy is
  // gone.
  const std::size_t before = NSFileManager::defaultManager().contentsOfDirectoryAtPath(LocalImageMng::createImageSavePath())->size();
  // A maxSize of 1 allows 1024 bytes, which the picture has to exceed for the shrinking to take
  // place.
  const Value job{{"localId", id}, {"appCode", "20000"}, {"maxSize", 1}};

  ASSERT_TRUE(UploadImageJobs::uploadImageToAliOSSV2(job, nullptr));

  const auto stored = storage.object(testBucket, "0000/bmr/upload/20000/" + id);
  ASSERT_TRUE(stored);
  const auto original = NSFileManager::defaultManager().contentsAtPath(LocalImageMng::getlocalPathByLocalId(id));
  EXPECT_LT(stored->body.size(), original->size()) << "the shrunk copy went up";
  // The copy was stored as a picture of its own and kept; nothing ever named it again, and a storage
  // that kept refusing added one at every drain. It goes once its upload has ended.
  EXPECT_EQ(NSFileManager::defaultManager().contentsOfDirectoryAtPath(LocalImageMng::createImageSavePath())->size(),
            before)
      << "the shrunk copy is not left in the picture store";

  // isOriginal switches the limit off. The other app code gives this upload a key of its own, so
  // the shrunk object from above can't be mistaken for it.
  const Value originalJob{{"localId", id}, {"appCode", "20001"}, {"maxSize", 1}, {"isOriginal", true}};
  ASSERT_TRUE(UploadImageJobs::uploadImageToAliOSSV2(originalJob, nullptr));
  EXPECT_EQ(Values::dataFromString(storage.object(testBucket, "0000/bmr/upload/20001/" + id)->body), *original);
}

TEST_F(ObjectStorageUpload, TheDrainDeletesJobsOnlyAfterTheirUploadSucceeded) {
  const std::string a = storedPicture();
  // One job for each protocol, both for the same picture. Their app codes differ, so the two
  // uploads end under separate keys and can be checked separately.
  LocalImageMng::writeUploadFast({{"urls", {a}}, {"appCode", "20000"}, {"sync", false}});
  LocalImageMng::writeUploadFastV2({{"localId", a}, {"appCode", "20001"}});
  ASSERT_EQ(jobFiles().size(), 2u);

  storage.setFailureStatus(503);
  UploadImageJobs::uploadImageLocal();
  EXPECT_EQ(jobFiles().size(), 2u) << "a failing endpoint leaves every job in place";
  EXPECT_TRUE(storage.objects().empty());

  // The storage accepts uploads again from here on, which leaves the missing network as the one
  // reason for the jobs to stay.
  Reachability::setOverride(Reachability::Status::NotReachable);
  storage.setFailureStatus(0);
  UploadImageJobs::uploadImageLocal();
  EXPECT_EQ(jobFiles().size(), 2u) << "without network nothing is tried";
  EXPECT_TRUE(storage.objects().empty());

  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  // The work started here need not be finished when the call returns, so the sandbox runs until
  // idle before anything is checked.
  UploadImageJobs::uploadImageThread();
  sandbox.runUntilIdle();
  EXPECT_TRUE(jobFiles().empty());
  EXPECT_TRUE(storage.object(testBucket, "0000/bmr/upload/20000/" + a));
  EXPECT_TRUE(storage.object(testBucket, "0000/bmr/upload/20001/" + a));
  EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(LocalImageMng::getlocalPathByLocalId(a)))
      << "pictures stay after their upload";
}

TEST_F(ObjectStorageUpload, WhatFailedOfAFirstProtocolJobStaysQueuedWithoutWhatArrived) {
  const std::string a = storedPicture();
  // One url names a stored picture and the other does not, so the first drain can finish just half
  // of the job. The field "extra" shows that the rewrite carries over fields besides the urls.
  LocalImageMng::writeUploadFast({{"urls", {a, "b"}}, {"appCode", "20000"}, {"extra", "kept"}});
  const std::string original = jobFiles().at(0);

  UploadImageJobs::uploadImageLocal();
  ASSERT_EQ(jobFiles().size(), 1u);
  EXPECT_EQ(jobFiles()[0], original) << "rewritten in place, so no moment holds two copies of the job";
  const auto rest = FastCoder::unarchiveObjectWithFile(LocalImageMng::createImageSavePath() + "/" + jobFiles()[0]);
  ASSERT_TRUE(rest);
  // "a" has arrived and left the list; "b" remains with the other fields unchanged.
  EXPECT_EQ(*rest, (Value{{"urls", {"b"}}, {"appCode", "20000"}, {"extra", "kept"}}));
  EXPECT_TRUE(storage.object(testBucket, "0000/bmr/upload/20000/" + a));

  // "b" names no stored picture: the next drain drops the job.
  UploadImageJobs::uploadImageLocal();
  EXPECT_TRUE(jobFiles().empty());
  // Still the single object from the first drain: dropping the job stored nothing more.
  EXPECT_EQ(storage.objects().size(), 1u);
}

}  // namespace
