/*
 * Drives the WeChat and QQ clients in both directions without either application. What they send
 * lands as records and attachments in ServiceOutbox, and answers come in as addresses made by
 * responseURL and passed to handleOpenURL, which calls the delegate. An application counts as
 * installed when its URL scheme is registered with UIApplication. Sending needs both registerApp
 * and that scheme, so the tests add them one at a time and check the refusals in between.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/services/QQClient.h"
#include "platform/services/QQClientDelegate.h"
#include "platform/services/ServiceOutbox.h"
#include "platform/services/ServiceURL.h"
#include "platform/services/WeChatClient.h"
#include "platform/services/WeChatClientDelegate.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

class SharingClientsTest : public AppSandboxTest {
 protected:
  // The clients and the application are singletons that outlive a test, so registrations would
  // leak into the next one. This body runs before the base destructor, while the sandbox base is
  // still there.
  ~SharingClientsTest() override {
    WeChatClient::sharedInstance().reset();
    QQClient::sharedInstance().reset();
    UIApplication::sharedApplication().reset();
  }
};

// The tests read the list right after handleOpenURL without running a loop, so an answer has to be
// delivered before that call returns.
struct WeChatAnswers final : WeChatClientDelegate {
  std::vector<WeChatSendMessageResponse> responses;
  void onResp(const WeChatSendMessageResponse& response) override { responses.push_back(response); }
};

struct QQAnswers final : QQClientDelegate {
  std::vector<QQSendMessageResponse> responses;
  void onResp(const QQSendMessageResponse& response) override { responses.push_back(response); }
};

WeChatSendMessageRequest pictureTo(int scene) {
  WeChatSendMessageRequest request;
  request.scene = scene;
  request.message.thumbData = {1, 2, 3};
  // The same Data(100, 7) is compared with the stored attachment later, so the two have to change
  // together.
  request.message.mediaObject = WeChatMediaMessage::ImageObject{Data(100, 7)};
  return request;
}

TEST_F(SharingClientsTest, WeChatSendsOnlyWhenRegisteredAndInstalled) {
  WeChatClient& wechat = WeChatClient::sharedInstance();
  EXPECT_FALSE(wechat.isWXAppInstalled());
  UIApplication::sharedApplication().registerURLScheme("weixin");
  // The scheme is there but registerApp has not been called; being installed is not enough to
  // send.
  EXPECT_FALSE(wechat.sendReq(pictureTo(WeChatSceneSession))) << "not registered yet";
  EXPECT_FALSE(wechat.registerApp("", "x"));
  ASSERT_TRUE(wechat.registerApp("wx0123456789abcdef", "澄帆"));
  EXPECT_TRUE(wechat.isWXAppInstalled());
  EXPECT_TRUE(wechat.isWXAppSupportApi());

  WeChatSendMessageRequest empty;
  EXPECT_FALSE(wechat.sendReq(empty)) << "a media message without an object";
  EXPECT_FALSE(wechat.sendReq(pictureTo(7))) << "no such scene";
  // The three refused sends must leave no trace, or the record count and indexes below would be
  // off.
  EXPECT_TRUE(ServiceOutbox::records(WeChatClient::kOutbox).empty());

  ASSERT_TRUE(wechat.sendReq(pictureTo(WeChatSceneTimeline)));
  WeChatSendMessageRequest page;
  page.message.title = "标题";
  page.message.description = "说明";
  page.message.mediaObject = WeChatMediaMessage::WebpageObject{"https://example.test/a?b=1"};
  ASSERT_TRUE(wechat.sendReq(page));

  const Value records = ServiceOutbox::records(WeChatClient::kOutbox);
  // The size is asserted first because the lines below index into the records.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["scene"], 1);
  EXPECT_EQ(records[0]["appId"], "wx0123456789abcdef");
  EXPECT_EQ(records[0]["message"]["mediaObject"]["kind"], "image");
  // The record holds a file name in place of the picture's bytes, and attachment() reads the bytes
  // back by that name.
  const auto picture =
      ServiceOutbox::attachment(WeChatClient::kOutbox, records[0]["message"]["mediaObject"]["imageData"]["file"]);
  ASSERT_TRUE(picture);
  EXPECT_EQ(*picture, Data(100, 7));
  EXPECT_EQ(records[0]["message"]["thumbData"]["length"], 3);
  // The page request never set a scene, so this 0 is the default.
  EXPECT_EQ(records[1]["scene"], 0);
  EXPECT_EQ(records[1]["message"]["title"], "标题");
  EXPECT_EQ(records[1]["message"]["mediaObject"]["webpageUrl"], "https://example.test/a?b=1");

  // Taking the scheme away acts like removing the application: sending fails again although the
  // registration still stands, and the count stays at 2.
  UIApplication::sharedApplication().unregisterURLScheme("weixin");
  EXPECT_FALSE(wechat.sendReq(pictureTo(WeChatSceneSession)));
  EXPECT_EQ(ServiceOutbox::records(WeChatClient::kOutbox).size(), 2u);
}

TEST_F(SharingClientsTest, WeChatAnswersReachTheDelegateThroughTheApplicationsAddress) {
  WeChatClient& wechat = WeChatClient::sharedInstance();
  wechat.registerApp("wx0123456789abcdef", "");
  auto delegate = std::make_shared<WeChatAnswers>();

  EXPECT_TRUE(wechat.handleOpenURL(WeChatClient::responseURL("wx0123456789abcdef", -2, "用户取消"), delegate));
  EXPECT_TRUE(wechat.handleOpenURL(WeChatClient::responseURL("wx0123456789abcdef", 0), delegate));
  // An answer for another application's id, a foreign scheme and a broken percent escape are each
  // turned down, so only the first two calls reach the delegate.
  EXPECT_FALSE(wechat.handleOpenURL(WeChatClient::responseURL("wx9999999999999999", 0), delegate));
  EXPECT_FALSE(wechat.handleOpenURL("cfn://h5/link?url=x", delegate));
  EXPECT_FALSE(wechat.handleOpenURL("wx0123456789abcdef://sendresp?errCode=%zz", delegate));

  ASSERT_EQ(delegate->responses.size(), 2u);
  EXPECT_EQ(delegate->responses[0].errCode, WeChatErrorCodeUserCancel);
  EXPECT_EQ(delegate->responses[0].errStr, "用户取消");
  EXPECT_EQ(delegate->responses[1].errCode, WeChatSuccess);

  // With an empty delegate the address still counts as handled; there is just nobody to tell.
  std::weak_ptr<WeChatAnswers> gone;
  EXPECT_TRUE(wechat.handleOpenURL(WeChatClient::responseURL("wx0123456789abcdef", 0), gone));
}

TEST_F(SharingClientsTest, QQSendsPicturesAndNewsAndTellsWhyNot) {
  QQClient& qq = QQClient::sharedInstance();
  QQSendMessageRequest picture;
  picture.content = QQSendMessageRequest::ImageObject{Data(10, 1), Data(2, 2), "", ""};
  // Neither condition is met yet, and the result names the missing registration, so that is the
  // one reported first.
  EXPECT_EQ(qq.sendReq(picture), QQSendResult::NotRegistered);
  qq.registerApp("1100000001");
  EXPECT_EQ(qq.sendReq(picture), QQSendResult::NotInstalled);
  EXPECT_FALSE(qq.getQQInstallUrl().empty());
  UIApplication::sharedApplication().registerURLScheme("mqqapi");
  EXPECT_TRUE(qq.isQQInstalled());

  // Registration and installation are both in place by now, so the refusal can only come from the
  // missing content.
  EXPECT_EQ(qq.sendReq(QQSendMessageRequest{}), QQSendResult::ContentInvalid);
  EXPECT_EQ(qq.sendReq(picture), QQSendResult::Sent);
  QQSendMessageRequest news;
  news.content = QQSendMessageRequest::NewsObject{"https://example.test/n", "t", "d", "https://example.test/p.png"};
  EXPECT_EQ(qq.sendReq(news), QQSendResult::Sent);

  const Value records = ServiceOutbox::records(QQClient::kOutbox);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["content"]["kind"], "image");
  EXPECT_EQ(*ServiceOutbox::attachment(QQClient::kOutbox, records[0]["content"]["previewImageData"]["file"]),
            Data(2, 2));
  EXPECT_EQ(records[1]["content"]["previewImageURL"], "https://example.test/p.png");

  auto delegate = std::make_shared<QQAnswers>();
  EXPECT_TRUE(qq.handleOpenURL(QQClient::responseURL("1100000001", "-4", "cancel"), delegate));
  // The id differs from the registered one in its last digit, so the answer is not taken and the
  // delegate keeps one response.
  EXPECT_FALSE(qq.handleOpenURL(QQClient::responseURL("1100000002", "0"), delegate));
  ASSERT_EQ(delegate->responses.size(), 1u);
  EXPECT_EQ(delegate->responses[0].result, "-4");
  EXPECT_EQ(delegate->responses[0].errorDescription, "cancel");
}

TEST_F(SharingClientsTest, TheOutboxBelongsToTheSandboxAndRefusesForeignNames) {
  // Names with path parts could lead out of the outbox folder, so they are refused for boxes and
  // for attachments. A record also has to be an object, which is why the array fails.
  EXPECT_FALSE(ServiceOutbox::append("../escape", Value{{"a", 1}}));
  EXPECT_FALSE(ServiceOutbox::append("box", Value::array()));
  EXPECT_FALSE(ServiceOutbox::attachment("box", "../records.json"));
  ASSERT_TRUE(ServiceOutbox::append("box", Value{{"a", 1}}));
  EXPECT_EQ(ServiceOutbox::folder("box"), sandbox.path("Library/Outbox/box"));
  ServiceOutbox::clear("box");
  EXPECT_TRUE(ServiceOutbox::records("box").empty());
}

TEST(ServiceURLTest, ParsesSchemeHostAndDecodedQuery) {
  // The escaped bytes %E5%8F%96 decode to one character and the plus sign to a space. A name
  // without an equals sign gets an empty value, and the fragment is not part of the query.
  const auto url = ServiceURL::parse("wxabc://sendresp?errCode=-2&errStr=%E5%8F%96+x&empty=&flag#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "wxabc");
  EXPECT_EQ(url->host, "sendresp");
  EXPECT_EQ(url->query.at("errCode"), "-2");
  EXPECT_EQ(url->query.at("errStr"), "取 x");
  EXPECT_EQ(url->query.at("empty"), "");
  EXPECT_EQ(url->query.at("flag"), "");
  EXPECT_FALSE(ServiceURL::parse("no-scheme"));
  // The escape is cut short after one digit, which fails the whole address instead of passing the
  // text through.
  EXPECT_FALSE(ServiceURL::parse("a://b?c=%4"));
  // The ampersand and the equals sign are escaped too, so a value cannot split the query it is put
  // into. The space is written as %20, not as a plus sign.
  EXPECT_EQ(ServiceURL::escape("a b&c=取"), "a%20b%26c%3D%E5%8F%96");
}

}  // namespace
