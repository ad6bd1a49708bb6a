// The rest of the seam: the object storage the client uploads to and reads back, and the pages and
// pictures it opens on the tenant host, at the addresses the client itself builds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/core/AliyunOssMng.h"
#include "app/core/LocalImageMng.h"
#include "app/settings/RecommendViewController.h"
#include "app/web/MainViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "tests/app/contract/ContractFixture.h"

namespace {

class StorageAndPages : public ContractTest {
 protected:
  void SetUp() override {
    ContractTest::SetUp();
    pointUploadsHere();
  }

  struct Fetched {
    long status = 0;
    std::string url;  // where it ended, redirects followed
    std::string type;
    std::string body;
  };
  // A GET as the client's URL loading does it.
  Fetched fetch(const std::string& url) {
    NSURLRequest request;
    request.url = url;
    std::optional<Fetched> got;
    NSURLSession::sharedSession().dataTask(
        request, [&](const Data& body, const NSHTTPURLResponse& response, const std::optional<NSError>&) {
          got = Fetched{response.statusCode, response.url, response.valueForHTTPHeaderField("Content-Type"),
                        std::string(body.begin(), body.end())};
        });
    EXPECT_TRUE(sandbox.runUntil([&] { return got.has_value(); }));
    return got.value_or(Fetched{});
  }

  // A page: served as HTML.
  void expectPage(const std::string& url) {
    const Fetched page = fetch(url);
    EXPECT_EQ(page.status, 200) << url << " ended at " << page.url;
    EXPECT_NE(page.type.find("text/html"), std::string::npos) << url << ": " << page.type;
  }
};

TEST_F(StorageAndPages, UploadsAreStoredAndReadBackWhereThePageIsToldTheyAre) {
  signInAs(LocalAppServer::kDemoUserId);
  const std::string bytes = "\xFF\xD8\xFF\xE0 a picture of the contract";
  // A page that gives no app code uploads as well as one that does (an empty part of the key).
  for (const std::string appCode : {"workbench", ""}) {
    SCOPED_TRACE("app code \"" + appCode + "\"");
    const std::string first = LocalImageMng::saveImageDt(Data(bytes.begin(), bytes.end()));
    AliyunOssMng& storage = AliyunOssMng::sharedInstance();
    storage.initOSSClient();
    const std::string address = storage.makeImageOssUrl(first, appCode);
    ASSERT_TRUE(storage.uploadObjectSyncV1(LocalImageMng::getlocalPathByLocalId(first), appCode, first))
        << server().log();
    const Fetched stored = fetch(address);
    EXPECT_EQ(stored.status, 200) << address;
    EXPECT_EQ(stored.body, bytes);

    const std::string second = LocalImageMng::saveImageDt(Data(bytes.rbegin(), bytes.rend()));
    Value last;
    storage.initOSSClient();
    ASSERT_TRUE(storage.uploadObjectSyncV2(LocalImageMng::getlocalPathByLocalId(second), appCode, second, 0,
                                           [&](int, const Value& message, bool) { last = message; }));
    ASSERT_TRUE(sandbox.runUntil([&] { return last.is_object() && last.value("code", 0) == 1; })) << last.dump();
    EXPECT_EQ(last["serverUrl"], storage.makeImageOssUrl(second, appCode)) << "the page's address is the stored one";
    EXPECT_EQ(fetch(last["serverUrl"]).body, std::string(bytes.rbegin(), bytes.rend()));
  }
}

TEST_F(StorageAndPages, ThePagesAndPicturesTheClientOpensAreServed) {
  const Value info = signInAs(LocalAppServer::kDemoUserId);
  // A pushed message's sign-on page leads to the message's own page.
  const auto posted = LocalAppServer::runToEnd(
      {"--data", server().dataDir(), "--post-message",
       Value{{"bmr_user_id", LocalAppServer::kDemoUserId},
             {"app_code", "approval"},
             {"msg_type", "oa"},
             {"msg_content", {{"message_url", server().baseURL() + "/apps/app.html?code=approval&item=7"}}}}
           .dump()});
  ASSERT_EQ(posted.status, 0) << posted.err;
  const std::string sn = posted.out.substr(posted.out.find(", sn ") + 5, 32);
  const Fetched message = fetch(Utility::makeUrl(Value(AppDelegate::pushMessageAddress(sn))));
  EXPECT_EQ(message.status, 200);
  EXPECT_EQ(message.url, server().baseURL() + "/apps/app.html?code=approval&item=7");
  // A serial number of no message: the page says so, and it is a page.
  const Fetched unknown = fetch(Utility::makeUrl(Value(AppDelegate::pushMessageAddress("no-such-message"))));
  EXPECT_EQ(unknown.status, 404);
  EXPECT_NE(unknown.body.find("消息不存在"), std::string::npos);

  expectPage(VTViewController::loginHelpAddress());
  expectPage(RecommendViewController::qrCodeAddress());
  expectPage(RecommendViewController::shareAddress());
  expectPage(Utility::makeUrl(Value(MainViewController::feedbackPageAddress())));
  expectPage(Utility::makeUrl(Value(NSString_VTCategory::getCustomerServiceURL())));
  EXPECT_EQ(fetch(RecommendViewController::sharePicture()).status, 200);

  // The light apps of the workbench, and the pictures of the signed-in record.
  WorkbenchHelper::requestAppListV2(0);
  accepted("get-tenants-v2");
  const auto apps = WorkbenchHelper::getCacheAppListV2();
  ASSERT_TRUE(apps);
  for (const Value& group : (*apps)["data"]["group"]) {
    for (const Value& app : group["items"]) {
      expectPage(Utility::makeUrl(app["open_url"]));
      EXPECT_EQ(fetch(app["app_icon_url"]).status, 200) << app.dump();
    }
  }
  EXPECT_EQ(fetch(info["avatar"]).status, 200);
  EXPECT_EQ(fetch(info["tenant_logo_url"]).status, 200);
}

}  // namespace
