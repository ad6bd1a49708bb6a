// The container's side of its plug-in: the hand-over, the answers that other screens trigger, the
// proximity sensor and the upload results of the second protocol.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "app/contacts/VTContactManager.h"
#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/LocalImageMng.h"
#include "app/im/ImManager.h"
#include "app/im/SRAlertView.h"
#include "app/web/MainViewController.h"
#include "app/web/PickedPictures.h"
#include "app/web/VantrelPlugin.h"
#include "platform/device/AVAudioSession.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/storage/FakeObjectStorage.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace main_view_plugin_test {

// A page that keeps every answer its bridge calls get in window.answers: [status, message].
const char* kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>p</title>"
    "<script src=\"/cfnbridge.js\"></script><script>window.answers=[];"
    "function ask(action,arg){cfnbridge.exec(function(m){answers.push(['ok',m]);},"
    "function(m){answers.push(['error',m]);},'vantrelplugin',action,[arg]);"
    "return cfnbridge.nativeComm.fetchMessages();}</script></head><body><p>text</p></body></html>";

// Each test gets a navigation stack shown in a window and a local server with one page. The usual
// path is push(), then ask() to have the page queue a bridge call, then a notification or a direct
// call to the container as the trigger, and last answers() to read what came back to the page.
class ContainerPluginTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    // The network state is set by hand so that page loading does not depend on the machine the
    // tests run on. TearDown lifts this with std::nullopt.
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    stack = UINavigationController::create(UIViewController::create());
    window = driver.showInWindow(stack);
    server.setPage("/p.html", kPage);
  }
  void TearDown() override {
    // These objects are shared by the whole process and outlive the fixture. Without the resets, a
    // pending share, a contact list or a switched-on proximity sensor would leak into the next
    // test.
    ImManager::sharedInstance().setDic_share(Value());
    VTContactManager::sharedInstance().setArrContacts(Value::array());
    UIDevice::currentDevice().reset();
    AVAudioSession::sharedInstance().reset();
    Reachability::setOverride(std::nullopt);
  }

  // Pushes a container and returns once its page has finished loading, because ask() calls a
  // function that the page itself defines. The load is checked with EXPECT, as ASSERT cannot be
  // used in a function that returns a value; a failed load is recorded and the test goes on.
  std::shared_ptr<MainViewController> push() {
    auto vc = MainViewController::create();
    vc->setStartPage(server.url("/p.html"));
    stack->pushViewController(vc, true);
    driver.settle();
    EXPECT_TRUE(WebPageProbe::waitFor([&] { return vc->loadSuccessOnceTime() && !vc->webView()->isLoading(); }));
    return vc;
  }

  // The page asks for `action`; its command is taken here as the bridge would hand it over, so the
  // test decides what answers it.
  static BridgeCommand ask(MainViewController& vc, const std::string& action, const std::string& argument = "{}") {
    // The argument is pasted into the script as source text, so any JavaScript expression will do:
    // "{max:2}" works although it is not valid JSON. The page's ask() queues the call and returns
    // the queued batch as text, which is how the command ends up here.
    const std::string batch =
        vc.webView()->stringByEvaluatingJavaScriptFromString("ask('" + action + "'," + argument + ")");
    // The batch is a JSON array, and one ask() queues one call, so its first entry is the command
    // wanted.
    auto command = BridgeCommand::commandFromJson(Value::parse(batch).at(0));
    EXPECT_TRUE(command) << batch;
    // An unreadable command has already been reported above; the default one avoids reading an
    // empty optional.
    return command.value_or(BridgeCommand());
  }

  // The answers travel as JSON text and are parsed here, so tests compare whole structures and the
  // order of keys does not matter.
  static Value answers(MainViewController& vc) {
    return Value::parse(WebPageProbe::read(*vc.webView(), "JSON.stringify(answers)"));
  }
  // The page's value is compared as text, hence the conversion. The count is the total since the
  // page loaded, not the number of new answers.
  static bool waitForAnswers(MainViewController& vc, std::size_t count) {
    return WebPageProbe::waitForValue(*vc.webView(), "answers.length", std::to_string(count));
  }

  // The picker names the screen that opened it in its notifications.
  static UIViewController* opener(MainViewController& vc) { return &vc; }

  // Looks through the window's direct subviews and returns the first alert found, or null when
  // none is shown. It cannot tell one dialog from two, so a test that cares has to count them
  // itself.
  std::shared_ptr<SRAlertView> dialog() const {
    for (auto& view : window->subviews()) {
      if (auto found = std::dynamic_pointer_cast<SRAlertView>(view)) return found;
    }
    return nullptr;
  }

  // Members are destroyed in reverse order, so the fixture lets go of the window and the stack
  // before the server and the driver go away.
  UIDriver driver;
  WebTestServer server;
  std::shared_ptr<UINavigationController> stack;
  std::shared_ptr<UIWindow> window;
};

TEST_F(ContainerPluginTest, EachContainerIsTheDelegateOfItsOwnPlugin) {
  auto lower = push();
  auto upper = push();
  // The two lookups spell the name with different capitals on purpose: both must find the plug-in.
  auto lowerPlugin = std::dynamic_pointer_cast<VantrelPlugin>(lower->getCommandInstance("vantrelplugin"));
  auto upperPlugin = std::dynamic_pointer_cast<VantrelPlugin>(upper->getCommandInstance("VantrelPlugin"));
  ASSERT_TRUE(lowerPlugin);
  ASSERT_TRUE(upperPlugin);
  EXPECT_NE(lowerPlugin, upperPlugin);
  EXPECT_EQ(lower->getCommandInstance("vantrelplugin"), lowerPlugin) << "one instance per container";
  // The container is cast to its delegate base so that both sides are pointers to the same part of
  // the object.
  EXPECT_EQ(lowerPlugin->delegate_plugin().get(), static_cast<VantrelPluginDelegate*>(lower.get()));
  EXPECT_EQ(upperPlugin->delegate_plugin().get(), static_cast<VantrelPluginDelegate*>(upper.get()));

  // The plug-in does not keep its container.
  std::weak_ptr<MainViewController> gone = upper;
  // Two owners have to let go before the container can die: the stack, by the pop, and this test,
  // by the reset. The run loop then finishes work that may still hold it. The plug-in stays alive
  // through upperPlugin, so its delegate can still be asked afterwards.
  stack->popViewControllerAnimated(false);
  driver.settle();
  upper.reset();
  RunLoop::runUntilIdle();
  EXPECT_TRUE(gone.expired());
  EXPECT_FALSE(upperPlugin->delegate_plugin());
}

TEST_F(ContainerPluginTest, TheContactPickAnswersThePageThatAskedWithThePeopleChosen) {
  auto lower = push();
  auto upper = push();
  // The command is stored before the notification is posted, since the stored command is what the
  // container answers.
  upper->setCmd_choose_contact(ask(*upper, "chooseContact", "{max:2}"));
  // The two people cover the uneven input. The id comes as the number 7 and as the text "8", and
  // "im" as an object and as plain text; the second person has no avatar and no bmr_user_id. The
  // answer below turns ids into text and gives an empty string for whatever is absent.
  VTContactManager::sharedInstance().setArrContacts(Value::array(
      {{{"name", "张三"}, {"avatar", "http://a.test/1.png"}, {"id", 7}, {"bmr_user_id", "b7"},
        {"im", {{"im_user_id", "im7"}}}},
       {{"name", "李四"}, {"id", "8"}, {"im", "none"}}}));
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyPluginChooseContactFinish, opener(*upper));
  ASSERT_TRUE(waitForAnswers(*upper, 1));
  const Value expected = {"ok",
                          {{"code", 0},
                           {"message", "success"},
                           {"data",
                            {{{"name", "张三"}, {"avatar", "http://a.test/1.png"}, {"userId", "7"},
                              {"bmrUserId", "b7"}, {"imUserId", "im7"}},
                             {{"name", "李四"}, {"avatar", ""}, {"userId", "8"}, {"bmrUserId", ""},
                              {"imUserId", ""}}}}}};
  // Value::array is needed here. Plain braces around the pair ["ok", {...}] would be taken for a
  // key with its value and give an object instead of a list with one answer.
  EXPECT_EQ(answers(*upper), Value::array({expected}));
  EXPECT_EQ(answers(*lower), Value::array()) << "a container whose page did not ask stays silent";

  // A cancelled pick empties the list and still answers.
  upper->setCmd_choose_contact(ask(*upper, "chooseContact"));
  VTContactManager::sharedInstance().setArrContacts(Value::array());
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyPluginChooseContactFinish, opener(*upper));
  ASSERT_TRUE(waitForAnswers(*upper, 2));
  // The first index picks the second answer, the next one its message. The data must be an empty
  // array; an absent field would read as null and fail.
  EXPECT_EQ(answers(*upper)[1][1]["data"], Value::array());
}

TEST_F(ContainerPluginTest, APersonPickedToShareWithIsConfirmedOnceByTheContainerThatOpenedThePicker) {
  auto lower = push();
  auto upper = push();
  ImManager& im = ImManager::sharedInstance();
  // The picked person stays the same for the whole test, so the differences below come from the
  // share's mode and from the sender of the notification.
  im.setDic_contact(Value{{"name", "张三"}, {"im", {{"im_user_id", "im7"}}}});

  im.setDic_share(Value{{"mode", "talk"}});
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyImCreateConversationPlugin, opener(*upper));
  driver.settle();
  EXPECT_FALSE(dialog()) << "a talk asks nothing";

  im.setDic_share(Value{{"mode", "share"}, {"topic", {{"title", "周报"}, {"openUrl", "http://a.test/"}}}});
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyImCreateConversationPlugin, opener(*upper));
  driver.settle();
  auto shown = dialog();
  ASSERT_TRUE(shown);
  // The delegate shows which of the two containers put the dialog up, as both are on the stack
  // when the notification is posted.
  EXPECT_EQ(shown->delegate().get(), static_cast<SRAlertViewDelegate*>(upper.get()));
  EXPECT_EQ(shown->leftBtnTitle(), "取消");
  EXPECT_EQ(shown->rightBtnTitle(), "发送");
  // dialog() stops at the first match, so the alerts are counted here. Each comparison adds 0 or
  // 1, and a second dialog from the lower container would make it 2.
  std::size_t dialogs = 0;
  for (auto& view : window->subviews()) dialogs += std::dynamic_pointer_cast<SRAlertView>(view) != nullptr;
  EXPECT_EQ(dialogs, 1u) << "the container below asks nothing";
  ASSERT_TRUE(driver.tapText("取消"));
  driver.settle();

  // A pick opened by the lower container is the lower one's, on view or not. (The cancelled share
  // stays pending: the user may pick someone else for it.)
  EXPECT_EQ(im.dic_share()["topic"]["title"], "周报");
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyImCreateConversationPlugin, opener(*lower));
  driver.settle();
  ASSERT_TRUE(dialog());
  EXPECT_EQ(dialog()->delegate().get(), static_cast<SRAlertViewDelegate*>(lower.get()));
  ASSERT_TRUE(driver.tapText("取消"));
  driver.settle();

  // A pick that names nobody is nobody's.
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyImCreateConversationPlugin);
  // The share was seen to survive a cancel above, so the silence expected here is due to the
  // absent sender and not to an empty share.
  driver.settle();
  EXPECT_FALSE(dialog());
}

TEST_F(ContainerPluginTest, NearTheUserTheVoicePlaysThroughTheEarpiece) {
  auto vc = push();
  AVAudioSession& session = AVAudioSession::sharedInstance();
  UIDevice& device = UIDevice::currentDevice();
  // The user is near before anyone watches the sensor, so the session must keep the category it
  // started with.
  device.setNearUser(true);
  EXPECT_EQ(session.category(), AVAudioSessionCategorySoloAmbient) << "an unwatched sensor tells nothing";

  // Switching the sensor on while the user is already near has to take effect at once, without
  // waiting for the next change.
  device.setProximityMonitoringEnabled(true);
  EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayAndRecord);
  device.setNearUser(false);
  EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayback);
  device.setNearUser(true);
  EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayAndRecord);
  // The sensor is switched off while the user is still near. The session must go back to plain
  // playback, or later sound would stay on the earpiece.
  device.setProximityMonitoringEnabled(false);
  EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayback);
}

// The test environment's bucket on a fake endpoint that knows the deployment's key pairs.
class ContainerUploadTest : public ContainerPluginTest {
 protected:
  void SetUp() override {
    ContainerPluginTest::SetUp();
    NSBundle& bundle = NSBundle::mainBundle();
    // The fake endpoint learns the key pair that the deployment itself names, so no key is written
    // in the test.
    storage.addKeyPair(bundle.deploymentString("object_storage/key_pairs/shared/key_id"),
                       bundle.deploymentString("object_storage/key_pairs/shared/key_secret"));
    // Path addressing puts the bucket into the path instead of the host name, so the local
    // endpoint can be reached without a host name for each bucket.
    bundle.overrideDeployment({{"object_storage", {{"endpoint", storage.endpoint()}, {"addressing", "path"}}}});
    setBmr_public_host("http://" + AppDeployment::publicHost(AppDeployment::Environment::Test));
  }
  void TearDown() override {
    // The host is a process-wide setting, so it is cleared again for the tests that follow.
    setBmr_public_host("");
    ContainerPluginTest::TearDown();
  }

  FakeObjectStorage storage;
  // Read when the fixture is constructed, which is before SetUp overrides the deployment.
  const std::string bucket = NSBundle::mainBundle().deploymentString("object_storage/environments/test/bucket");
  const std::string publicUrl =
      NSBundle::mainBundle().deploymentString("object_storage/environments/test/public_url");
};

TEST_F(ContainerUploadTest, TheSecondProtocolAnswersThePageThroughTheContainer) {
  auto vc = push();
  const std::string id = LocalImageMng::saveImage(UIImage::imageWithColor(UIColor(0.2, 0.4, 0.6, 1), {40, 40}));
  // Saving stores the picture; the grant ties it to this container's scope, as if its page had
  // picked it.
  PickedPictures::sharedInstance().grant(vc->pictureScope(), id);
  const Value job = {{"localId", id}, {"appCode", "3001"}};
  // The address is the public one followed by the object's key, with the appCode as a folder:
  // appCode 3001 gives "/0000/bmr/upload/3001/" and then the id. The bucket is asked for the same
  // key without the leading slash.
  const std::string serverUrl = publicUrl + "/0000/bmr/upload/3001/" + id;

  const BridgeCommand upload = ask(*vc, "uploadImageV2", job.dump());
  // The object is looked up right after this call, so the put must be complete when it returns
  // true. The page's answers may come later and are waited for.
  ASSERT_TRUE(vc->uploadImageToAliOSSV2(job, upload));
  ASSERT_TRUE(storage.object(bucket, "0000/bmr/upload/3001/" + id));
  // The number of progress answers is not known beforehand, so the wait looks for a last answer
  // with code 1 and not for a count.
  ASSERT_TRUE(WebPageProbe::waitFor([&] {
    const Value got = answers(*vc);
    return !got.empty() && got.back()[1].value("code", 0) == 1;
  }));
  const Value got = answers(*vc);
  // Written as i + 1 < size so that an empty list cannot wrap around below zero. With no progress
  // answers the loop simply does not run.
  for (std::size_t i = 0; i + 1 < got.size(); ++i) {
    EXPECT_EQ(got[i][0], "ok");
    EXPECT_EQ(got[i][1]["code"], 0) << "progress before the end";
  }
  EXPECT_EQ(got.back(), (Value{"ok", {{"localResourceId", id}, {"serverUrl", serverUrl}, {"code", 1}, {"progress", 100}}}));

  // The final answer keeps the callback: a later answer still reaches the page.
  vc->uploadResultSink(upload)(AliyunOssMng::kStatusOK, Value{{"code", 2}}, false);
  ASSERT_TRUE(waitForAnswers(*vc, got.size() + 1));

  // A refused put is an error answer, and the page's callback is then released.
  storage.setFailureStatus(403);
  const BridgeCommand refused = ask(*vc, "uploadImageV2", job.dump());
  EXPECT_FALSE(vc->uploadImageToAliOSSV2(job, refused));
  // Counted from got.size(), because the number of progress answers varies: one more for the later
  // answer above and one for this refusal.
  ASSERT_TRUE(waitForAnswers(*vc, got.size() + 2));
  const Value error = answers(*vc).back();
  EXPECT_EQ(error[0], "error");
  EXPECT_EQ(error[1]["code"], -1);
  // rfind with position 0 is a test for the prefix. What follows "error:" is left open.
  EXPECT_EQ(error[1]["message"].get<std::string>().rfind("error:", 0), 0u) << error.dump();

  // Without a command nothing is answered, yet the upload happens.
  storage.setFailureStatus(0);
  EXPECT_FALSE(vc->uploadResultSink(std::nullopt));
  // A different appCode gives a different key, so the object found next cannot be the one stored
  // earlier under 3001.
  EXPECT_TRUE(vc->uploadImageToAliOSSV2({{"localId", id}, {"appCode", "3002"}}, std::nullopt));
  EXPECT_TRUE(storage.object(bucket, "0000/bmr/upload/3002/" + id));
  RunLoop::runUntilIdle();
  // The run loop is emptied first, so that a stray answer would have arrived before the count is
  // compared.
  EXPECT_EQ(answers(*vc).size(), got.size() + 2);
}

TEST_F(ContainerUploadTest, AnswersForAContainerThatWentAreDropped) {
  auto vc = push();
  // The sink is made while the container lives and is kept past its end. It must not own the
  // container, or the expiry check below would fail.
  auto sink = vc->uploadResultSink(ask(*vc, "uploadImageV2"));
  ASSERT_TRUE(sink);
  stack->popViewControllerAnimated(false);
  driver.settle();
  std::weak_ptr<MainViewController> gone = vc;
  vc.reset();
  RunLoop::runUntilIdle();
  ASSERT_TRUE(gone.expired());
  sink(AliyunOssMng::kStatusOK, Value{{"code", 1}}, true);  // nobody to answer: nothing happens
  // Work that the late answer may have queued is run here, so touching the dead container would
  // show up inside this test.
  RunLoop::runUntilIdle();
}

}  // namespace main_view_plugin_test
}  // namespace
