/*
 * Checks what Utility derives from the stored session: the decorated web address, the sign-in
 * body, the names on the start page and the user's documents folder. The user id, device id and
 * keychain item are not arguments; the functions read them from storage, so a test writes them
 * before the call and the app sandbox holds them. The documents folder follows the user id, so
 * that id has to be stored before a file is archived for the user. getUrlParams alone works purely
 * on its argument.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/NSString_URLEncoding.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/UIDevice_Vantrel.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/KeychainStore.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UIDevice.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

class LightAppAddress : public AppSandboxTest {
 protected:
  void SetUp() override { NSUserDefaults::standardUserDefaults().setString("u+42", kUserDefaultsBmrUserId); }
  // The query value the tests expect: the encrypted id, then percent-encoded. The dereference
  // needs the user id that SetUp stores.
  std::string identity() const { return NSString_URLEncoding::URLEncodedString(*Utility::makeAesBmrUserId()); }
};

TEST_F(LightAppAddress, TheEncryptedUserIdDecryptsToTheStoredId) {
  const auto cipher = Utility::makeAesBmrUserId();
  ASSERT_TRUE(cipher);
  EXPECT_EQ(NSString_VTCategory::aesDecry(*cipher), "u+42");
  EXPECT_EQ(Utility::makeAesBmrUserId(), cipher);  // ECB: the same id gives the same text
  NSUserDefaults::standardUserDefaults().removeObjectForKey(kUserDefaultsBmrUserId);
  EXPECT_FALSE(Utility::makeAesBmrUserId());
  // Without an id the address is still built, with an empty value at its end.
  EXPECT_EQ(Utility::makeUrl("a.example/x"), "http://a.example/x?__from=bmr&bmr_user_id=");
}

TEST_F(LightAppAddress, DecorationReplacesMarkerAndIdentityAndKeepsTheRest) {
  const std::string id = identity();
  // Guards the table below: if the encrypted text held no sign to escape, a missing escape would
  // go unnoticed.
  EXPECT_NE(id.find('%'), std::string::npos) << "Base64 signs are escaped";
  const struct {
    Value address;
    std::string expected;
  } cases[] = {
      {Value(), ""},
      {"", ""},
      {42, "http://42?__from=bmr&bmr_user_id=" + id},
      {"oa.example.com/app", "http://oa.example.com/app?__from=bmr&bmr_user_id=" + id},
      {"https://oa.example.com/app?", "https://oa.example.com/app?__from=bmr&bmr_user_id=" + id},
      {"http://h/p?a=1&__from=x&b&bmr_user_id=old&c=3",
       "http://h/p?a=1&b&c=3&__from=bmr&bmr_user_id=" + id},
      {"http://h/p?__from&bmr_user_id", "http://h/p?__from=bmr&bmr_user_id=" + id},
      {"http://h/p?__From=1", "http://h/p?__From=1&__from=bmr&bmr_user_id=" + id},
      {"http://h/p?a=1&&b=2", "http://h/p?a=1&&b=2&__from=bmr&bmr_user_id=" + id},
      {"http://h/spa?x=1#/route?tab=2&y=3", "http://h/spa?x=1&__from=bmr&bmr_user_id=" + id + "#/route?tab=2&y=3"},
      {"http://h/#/a?b=1", "http://h/?__from=bmr&bmr_user_id=" + id + "#/a?b=1"},
      // An upper-case scheme is a scheme, not a host.
      {"HTTPS://h/p", "https://h/p?__from=bmr&bmr_user_id=" + id},
      {"Http://h/p", "http://h/p?__from=bmr&bmr_user_id=" + id},
      {"ftp://h/p", "http://ftp://h/p?__from=bmr&bmr_user_id=" + id},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utility::makeUrl(c.address), c.expected) << c.address.dump();
  }
}

TEST(UrlParams, RawPairsAfterTheFirstQuestionMark) {
  EXPECT_EQ(Utility::getUrlParams("http://h/p"), Value::object());
  // Values stay percent-encoded, the later a replaces the earlier one, and flag, which has no =,
  // is left out. b=c=d is split at each = and just the second piece is kept, so #frag goes with
  // the rest.
  EXPECT_EQ(Utility::getUrlParams("cfn://h5/link?url=http%3A%2F%2Fx&a=1&a=2&flag&b=c=d#frag"),
            (Value{{"url", "http%3A%2F%2Fx"}, {"a", "2"}, {"b", "c"}}));
  // The fragment is not cut off by itself: here it stays in the value.
  EXPECT_EQ(Utility::getUrlParams("http://h/p?k=v#f"), (Value{{"k", "v#f"}}));
  EXPECT_EQ(Utility::getUrlParams("http://h/p?=v"), (Value{{"", "v"}}));
}

class LoginBody : public AppSandboxTest {};

TEST_F(LoginBody, AMissingValueEndsTheBody) {
  // The names are sorted, so the checks compare which fields are present and not their order.
  auto keys = [](const Value& body) {
    std::vector<std::string> names;
    for (const auto& item : body.items()) names.push_back(item.key());
    std::sort(names.begin(), names.end());
    return names;
  };
  using Names = std::vector<std::string>;
  // The first missing value stops the rest: without a user code even the password that was passed
  // in is absent.
  EXPECT_EQ(keys(Utility::makeLoginRequestBody(std::nullopt, "p", 0, "t")), (Names{"login_type"}));
  EXPECT_EQ(keys(Utility::makeLoginRequestBody("138", std::nullopt, 0, "t")), (Names{"login_type", "user_code"}));
  EXPECT_EQ(keys(Utility::makeLoginRequestBody("138", "p", 0, std::nullopt)),
            (Names{"login_type", "password", "user_code"}));
  // All arguments are there, but no device id is stored yet, so the body ends before the device
  // fields.
  EXPECT_EQ(keys(Utility::makeLoginRequestBody("138", "123456", 1, "acme")),
            (Names{"login_type", "password", "tenant_code", "user_code"}));

  NSUserDefaults::standardUserDefaults().setString("d41d8cd98f00b204e9800998ecf8427e", kCacheDeviceId);
  const Value body = Utility::makeLoginRequestBody("138", "123456", 1, "acme");
  EXPECT_EQ(keys(body), (Names{"device_id", "device_name", "device_token", "login_type", "os_version", "password",
                               "platform", "tenant_code", "user_code"}));
  EXPECT_EQ(body["login_type"], "1");
  EXPECT_EQ(body["platform"], "1");
  // A missing push token does not end the body; it is sent as an empty text.
  EXPECT_EQ(body["device_token"], "");
  EXPECT_EQ(body["device_id"], "d41d8cd98f00b204e9800998ecf8427e");
  NSUserDefaults::standardUserDefaults().setString("push-token", kDeviceToken);
  EXPECT_EQ(Utility::makeLoginRequestBody("138", "p", 2, "acme")["device_token"], "push-token");
}

// The device's key, when the keychain holds one, ends a whole body; a body ended early, or a device
// without a key (an empty item is none), sends none.
TEST_F(LoginBody, TheDevicesKeyEndsAWholeBody) {
  const std::string key(64, 'c');
  ASSERT_TRUE(KeychainStore::setPassword(key, KeychainStore::defaultService(), "device_key"));
  // The keychain already holds the key here; the absent device id ends the body before the key is
  // reached.
  EXPECT_FALSE(Utility::makeLoginRequestBody("138", "p", 0, "acme").contains("device_key")) << "no device id";
  NSUserDefaults::standardUserDefaults().setString("d41d8cd98f00b204e9800998ecf8427e", kCacheDeviceId);
  // value() gives null for an absent key, so a failure shows as a plain mismatch instead of a read
  // of a field that is not there.
  EXPECT_EQ(Utility::makeLoginRequestBody("138", "p", 0, "acme").value("device_key", Value()), key);
  ASSERT_TRUE(KeychainStore::setPassword("", KeychainStore::defaultService(), "device_key"));
  EXPECT_FALSE(Utility::makeLoginRequestBody("138", "p", 0, "acme").contains("device_key"));
}

// The server's device list shows one name per device: sign-in gives the name the owner set, as the
// code check does, not the machine's host name.
TEST_F(LoginBody, TheDeviceNameIsTheOneTheOwnerGave) {
  NSUserDefaults::standardUserDefaults().setString("d41d8cd98f00b204e9800998ecf8427e", kCacheDeviceId);
  // The name comes from the deployment settings, and the sign-in body and deviceName() must agree
  // on it.
  NSBundle::mainBundle().overrideDeployment({{"device", {{"name", "张三的手机"}}}});
  const Value body = Utility::makeLoginRequestBody("138", "123456", 1, "acme");
  EXPECT_EQ(body["device_name"], "张三的手机");
  EXPECT_EQ(body["device_name"], UIDevice_Vantrel::deviceName());
  EXPECT_EQ(body["os_version"], UIDevice::currentDevice().systemVersion());
}

class StartPageNames : public AppSandboxTest {};

TEST_F(StartPageNames, FixedCodesThenTheCachedAppListThenMessages) {
  EXPECT_EQ(Utility::getNameByCode("200300"), "联系人");
  EXPECT_EQ(Utility::getNameByCode("200101"), "常用功能");
  // No list is archived yet, so an app code gets the fallback.
  EXPECT_EQ(Utility::getNameByCode("7001"), "消息");

  // Has to come before the archive call, because documentsDirectory() takes its last part from
  // this id.
  NSUserDefaults::standardUserDefaults().setString("42", kUserDefaultsBmrUserId);
  // A group counts only if its type is app and its items are a list. The notice group has the same
  // code and is passed over, the second group has no list, and in the third the number 7001
  // matches the text "7001" before the duplicate does, which gives the first name.
  const Value appList = {
      {"success", 1},
      {"data",
       {{"group",
         {{{"group_type", "notice"}, {"items", {{{"app_code", "7001"}, {"app_name", "公告"}}}}},
          {{"group_type", "app"}, {"items", "not a list"}},
          {{"group_type", "app"},
           {"items", {{{"app_code", 7001}, {"app_name", "审批"}}, {{"app_code", "7001"}, {"app_name", "重复"}}}}}}}}}};
  ASSERT_TRUE(FastCoder::archiveRootObject(appList, Utility::documentsDirectory() + "/AppListV2.fast"));
  EXPECT_EQ(Utility::documentsDirectory(), Sandbox::documents() + "/42");
  EXPECT_EQ(Utility::getNameByCode("7001"), "审批");
  EXPECT_EQ(Utility::getNameByCode("9999"), "消息");

  // A group that is no record is an answer the request stores too: it is passed over, the rest names.
  Value odd = appList;
  odd["data"]["group"].push_back("not a group");
  ASSERT_TRUE(FastCoder::archiveRootObject(odd, Utility::documentsDirectory() + "/AppListV2.fast"));
  EXPECT_EQ(Utility::getNameByCode("7001"), "审批");

  // A file that is no answer is dropped, and the names fall back until the server's next list.
  ASSERT_TRUE(FastCoder::archiveRootObject(Value::array({appList}), Utility::documentsDirectory() + "/AppListV2.fast"));
  EXPECT_EQ(Utility::getNameByCode("7001"), "消息");
}

TEST_F(StartPageNames, AUserIdThatIsNotAFolderNameNeverBecomesAPath) {
  // Joined to the documents path, ".." would lead to its parent and "a/b" to a nested folder.
  // These ids, like the empty one, share one fixed folder instead.
  for (const char* id : {"..", ".", "../42", "a/b", ""}) {
    NSUserDefaults::standardUserDefaults().setString(id, kUserDefaultsBmrUserId);
    const std::string folder = Utility::documentsDirectory();
    EXPECT_EQ(folder, Sandbox::documents() + "/signed-out") << id;
  }
  NSUserDefaults::standardUserDefaults().setString("42", kUserDefaultsBmrUserId);
  EXPECT_EQ(Utility::documentsDirectory(), Sandbox::documents() + "/42");
  bool isDirectory = false;
  // Asking for the path must also leave the folder in place; the archive calls in the test above
  // write straight into it.
  EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(Sandbox::documents() + "/42", &isDirectory));
  EXPECT_TRUE(isDirectory);
}

}  // namespace
