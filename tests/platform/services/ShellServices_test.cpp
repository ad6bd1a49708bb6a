/*
 * Checks the crash reporter, the analytics log and the speech kit through what they keep: reports,
 * the install file, logged events and start parameters. The first two record nothing until they
 * are started with an id that is not empty. All three are singletons, so the fixture resets them
 * after each test, and resetting the crash reporter also stands in for a new launch. Uploads go to
 * a local HTTP server, and the sandbox loop is run before checks that depend on work done in the
 * background.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <httplib.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Value.h"
#include "platform/services/AnalyticsClient.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/SpeechUtility.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

class ShellServicesTest : public AppSandboxTest {
 protected:
  ~ShellServicesTest() override {
    CrashReporter::sharedInstance().reset();
    AnalyticsClient::sharedInstance().reset();
    SpeechUtility::sharedInstance().reset();
  }
};

TEST_F(ShellServicesTest, CrashReportsStayOnTheDeviceAndNeverOverwriteOneAnother) {
  CrashReporter& reporter = CrashReporter::sharedInstance();
  reporter.reportException("IMException", "before the start", Value::object());
  // The folder is read here, not a list in memory, so this shows that the early report was not
  // written at all.
  EXPECT_TRUE(CrashReporter::recordedReports().empty()) << "nothing is recorded before the kit starts";

  ASSERT_FALSE(reporter.startWithAppId("", "测试环境", true));
  ASSERT_TRUE(reporter.startWithAppId("900000002", "测试环境", true));
  reporter.setSceneTag(7808);
  reporter.setUserIdentifier("u-1");
  reporter.reportException("IMException", "login failed", {{"code", 204}});
  // A later run of the process counts on from what the folder holds.
  reporter.reset();
  reporter.startWithAppId("900000002", "测试环境", false);
  reporter.reportException("IMException", "again", Value::object());

  const Value reports = CrashReporter::recordedReports();
  // If numbering began again after the reset, the second report would take the first one's place
  // and only one would be left.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0]["reason"], "login failed");
  EXPECT_EQ(reports[0]["user_id"], "u-1");
  EXPECT_EQ(reports[0]["scene_tag"], 7808);
  EXPECT_EQ(reports[0]["extra"]["code"], 204);
  EXPECT_EQ(reports[1]["reason"], "again");
}

// A launch sets the kit up in three steps; a launch with the settings of the one before must not
// rewrite (and sync) the install file, and one whose settings changed writes it once, whole.
TEST_F(ShellServicesTest, TheInstallFileIsWrittenOnlyWhenALaunchChangesIt) {
  CrashReporter& reporter = CrashReporter::sharedInstance();
  const std::string file = CrashReporter::folder() + "/install.json";
  // The reset makes the reporter forget its settings as a new process would. Running until idle
  // lets a pending write finish before the file is looked at.
  auto launch = [&](const std::string& userId) {
    reporter.reset();
    reporter.startWithAppId("900000002", "测试环境", true);
    reporter.setSceneTag(7808);
    reporter.setUserIdentifier(userId);
    ASSERT_TRUE(sandbox.runUntilIdle());
  };
  // The inode number tells whether the file was replaced: a new file put in its place gets another
  // number, while an untouched one keeps its own. A missing file gives 0.
  auto fileId = [&] {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  // A missing or unreadable file gives an empty Value, so the comparison fails without an
  // exception from the parser.
  auto written = [&] {
    const auto bytes = NSFileManager::defaultManager().contentsAtPath(file);
    return bytes ? Values::parseJSON(Values::stringFromData(*bytes)).value_or(Value()) : Value();
  };

  launch("u-1");
  const auto first = fileId();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(written(), reporter.installation());
  launch("u-1");
  EXPECT_EQ(fileId(), first) << "the same settings again: the file stays as it was";
  launch("u-2");
  EXPECT_NE(fileId(), first);
  EXPECT_EQ(written()["user_id"], "u-2");
  EXPECT_EQ(written()["scene_tag"], 7808);
}

TEST_F(ShellServicesTest, AReportGoesToTheUploadAddressOnlyWhenOneIsSet) {
  httplib::Server server;
  std::atomic<int> received{0};
  std::string body;
  server.Post("/reports", [&](const httplib::Request& request, httplib::Response& response) {
    // The body is a plain string written on the server's thread. It is filled before the atomic
    // counter goes up, so a test that has seen the count of 1 can read it.
    body = request.body;
    ++received;
    response.set_content("{}", "application/json");
  });
  // One request per connection keeps an idle connection from holding up the server's stop.
  server.set_keep_alive_max_count(1);
  // Binding happens before the thread starts, so the port is known and open when the address is
  // built.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });

  CrashReporter& reporter = CrashReporter::sharedInstance();
  reporter.startWithAppId("900000002", "测试环境", true);
  reporter.reportException("IMException", "kept here", Value::object());
  // Running until idle first gives an unwanted upload the chance to arrive, so that a count of 0
  // means something.
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(received, 0);

  reporter.setUploadAddress("http://127.0.0.1:" + std::to_string(port) + "/reports");
  reporter.reportException("IMException", "sent", Value::object());
  ASSERT_TRUE(sandbox.runUntil([&] { return received == 1; }));
  // The reporter gets to finish its side of the exchange before the server goes away.
  ASSERT_TRUE(sandbox.runUntilIdle());
  // Stopping makes the listening call return; without it the join would wait forever.
  server.stop();
  serving.join();
  const auto sent = Values::parseJSON(body);
  ASSERT_TRUE(sent);
  EXPECT_EQ((*sent)["reason"], "sent");
  // Uploading does not remove a report: the one that was sent is still on the device beside the
  // one that was only kept.
  EXPECT_EQ(CrashReporter::recordedReports().size(), 2u);
}

TEST_F(ShellServicesTest, AnalyticsAppendsEveryCallToItsLogOnceStarted) {
  AnalyticsClient& analytics = AnalyticsClient::sharedInstance();
  // This call comes before the start and is dropped, so the three events below are the start, the
  // dimension and the opened address.
  analytics.trackEvent("before", Value());
  EXPECT_FALSE(analytics.startWithAccountId(""));
  ASSERT_TRUE(analytics.startWithAccountId("3f9a0c5e7b1d2468"));
  analytics.setCustomDimension(2, "company_id", "t1");
  // The address is recognised by its scheme, here ta followed by the account id; the other one is
  // refused and not logged.
  EXPECT_TRUE(analytics.handleOpenURL("ta3f9a0c5e7b1d2468://open"));
  EXPECT_FALSE(analytics.handleOpenURL("chengfan://cfn/h5/link"));

  const Value events = AnalyticsClient::recordedEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["kind"], "start");
  EXPECT_EQ(events[1]["index"], 2);
  EXPECT_EQ(events[1]["value"], "t1");
  EXPECT_EQ(events[2]["kind"], "open_url");
}

TEST_F(ShellServicesTest, TheSpeechKitKeepsItsStartParameters) {
  SpeechUtility& speech = SpeechUtility::sharedInstance();
  EXPECT_FALSE(speech.createUtility(""));
  // The text is a list of name=value pairs split at commas. A name that is not in it reads as an
  // empty string.
  ASSERT_TRUE(speech.createUtility("appid=5b2c7e1d,timeout=2000"));
  EXPECT_EQ(speech.parameter("appid"), "5b2c7e1d");
  EXPECT_EQ(speech.parameter("timeout"), "2000");
  EXPECT_EQ(speech.parameter("missing"), "");
}

}  // namespace
