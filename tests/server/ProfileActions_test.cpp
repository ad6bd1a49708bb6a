/*
 * Drives the server's "edit" action over HTTP, as a signed-in demo user, to see which profile
 * changes are stored and which are refused. Each test gets a server of its own, so an edit never
 * reaches another test. Changes go through `post`, whose answer carries the user as stored; where
 * a picture matters, a plain HTTP client fetches it from the address in that answer. After
 * refusals the tests edit once more and read the answer, to see that the stored profile was not
 * touched.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/photos/GreyJpeg.h"

namespace {

using cfserver::Json;

class ProfileActionsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on without a session.
  void SetUp() override { ASSERT_EQ(client.signInDemo(server.demoPassword()).code(), 1); }
  ServerClient::Answer post(const std::string& action, Json body = Json::object()) {
    // The id is filled in only when the caller gave none: the "unknown user" case sends "nobody"
    // and must keep it. The body is a copy, so the caller's stays as it was.
    if (!body.contains("bmr_user_id")) body["bmr_user_id"] = LocalAppServer::kDemoUserId;
    return client.post(action, body);
  }
  // Must stay before `client`: members are initialised in the order they are declared, and the
  // client needs this server's port.
  LocalAppServer server;
  ServerClient client{server.port()};
};

TEST_F(ProfileActionsTest, NameAndSexChangesAreCheckedAndStored) {
  const auto changed = post("edit", {{"name", " 新名字 "}, {"sex", 0}});
  ASSERT_EQ(changed.code(), 1);
  // The blanks around the name come back too: a name of blanks alone is refused below, but others
  // are not trimmed.
  EXPECT_EQ(changed.data()["user_info"]["name"], " 新名字 ");
  EXPECT_EQ(changed.data()["user_info"]["sex"], 0);

  const struct {
    Json body;
    const char* why;
  } refused[] = {
      {{{"name", "   "}, {"sex", 1}}, "blank name"},
      {{{"name", "一二三四五六七八九十一二三四五六七八九十一"}, {"sex", 1}}, "21 characters"},
      {{{"name", "好"}, {"sex", 2}}, "no such sex"},
      {{{"name", "好"}, {"sex", 1}, {"avatar", "data:image/png;base64,iVBORw0KGgo="}}, "not a JPEG address"},
      {{{"name", "好"}, {"sex", 1}, {"avatar", "data:image/jpeg;base64,aGVsbG8="}}, "not JPEG bytes"},
      {{{"bmr_user_id", "nobody"}, {"name", "好"}, {"sex", 1}}, "unknown user"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(post("edit", c.body).success());
  }
  // Nothing of the refused changes stayed.
  EXPECT_EQ(post("edit", {{"name", "演示用户"}, {"sex", 1}}).data()["user_info"]["name"], "演示用户");
}

TEST_F(ProfileActionsTest, AnAvatarIsStoredAndServedAtTheAddressTheAnswerGives) {
  const std::string jpeg = grey_jpeg::make(300, 300);
  const auto changed =
      post("edit", {{"name", "演示用户"}, {"sex", 1}, {"avatar", "data:image/jpeg;base64," + cfserver::base64Encode(jpeg)}});
  ASSERT_EQ(changed.code(), 1);
  const std::string address = changed.data()["user_info"]["avatar"];
  // `rfind` from position 0 can match only at the start, so this is a test for the prefix.
  ASSERT_EQ(address.rfind(server.baseURL() + "/avatars/u10000/", 0), 0u) << address;

  httplib::Client http("127.0.0.1", server.port());
  // The answer gives a full address while `Get` takes a path, so the base URL is cut off the
  // front.
  const auto picture = http.Get(address.substr(server.baseURL().size()));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->body, jpeg);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(http.Get("/avatars/u10000/999999999.jpg")->status, 404);
}

// A grey JPEG of 10,000 × 10,000 pixels is 390 KB, well within the byte limit; every list showing
// that colleague decoded 400 MB. The client draws an avatar at most full screen: no side may be longer
// than the longest screen, 2,436 pixels. Bytes without a frame header are no picture at all.
TEST_F(ProfileActionsTest, AnAvatarIsBoundedInPixelsAsWellAsInBytes) {
  auto change = [&](const std::string& jpeg) {
    return post("edit", {{"name", "演示用户"},
                         {"sex", 1},
                         {"avatar", "data:image/jpeg;base64," + cfserver::base64Encode(jpeg)}});
  };
  // 2,436 is the bound itself and is kept; 2,437 on the other side, below, is one too many.
  const auto kept = change(grey_jpeg::make(2436, 1200));
  ASSERT_EQ(kept.code(), 1) << kept.envelope.dump();
  const std::string avatar = kept.data()["user_info"]["avatar"];
  const struct {
    std::string jpeg;
    const char* message;
  } refused[] = {
      {grey_jpeg::make(10000, 10000), "头像图片尺寸过大"},
      {grey_jpeg::make(1000, 2437), "头像图片尺寸过大"},
      {std::string("\xFF\xD8\xFF\xE0", 4) + "rest-of-picture", "头像格式不正确"},
      {grey_jpeg::make(0, 10), "头像格式不正确"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.jpeg.size());
    const auto answer = change(c.jpeg);
    EXPECT_FALSE(answer.success());
    EXPECT_EQ(answer.data(), c.message);
  }
  // An edit without an "avatar" field leaves the picture alone, so its answer shows which one is
  // stored.
  EXPECT_EQ(post("edit", {{"name", "演示用户"}, {"sex", 1}}).data()["user_info"]["avatar"], avatar)
      << "the avatar stored before stays";
}

TEST_F(ProfileActionsTest, RenamingGivesTheDrawnAvatarANewAddressThatShowsTheNewName) {
  httplib::Client http("127.0.0.1", server.port());
  auto avatarOf = [&](const std::string& name) {
    return post("edit", {{"name", name}, {"sex", 1}}).data()["user_info"]["avatar"].get<std::string>();
  };
  const std::string first = avatarOf("张三");
  const std::string same = avatarOf("张三");
  const std::string renamed = avatarOf("李四");
  EXPECT_EQ(same, first) << "no new name, no new picture";
  ASSERT_NE(renamed, first) << "a cache keyed by address would keep the old character";
  const auto picture = http.Get(renamed.substr(server.baseURL().size()));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  // The drawn picture is text that holds the name's last character: 四 for 李四.
  EXPECT_NE(picture->body.find(">四</text>"), std::string::npos) << picture->body;
  EXPECT_NE(avatarOf("王五"), renamed);
}

}  // namespace
