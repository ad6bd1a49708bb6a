// The local app server's pictures and voice demo in the web container: its buttons drive the real
// actions, the scripted album picker gives the picture, the doodle board draws on it, the uploads land
// on that same server, and dictation opens the voice input panel.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "app/core/LocalImageMng.h"
#include "app/scan/DrawViewController.h"
#include "app/search/RecordHelper.h"
#include "app/search/VoiceInputView.h"
#include "app/web/MainViewController.h"
#include "platform/audio/AVAudioRecorder.h"
#include "platform/audio/AudioDevices.h"
#include "platform/device/AVAudioSession.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/RunLoop.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"
#include "tests/app/web/LocalObjectStorage.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/ui/LayoutCheck.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"

namespace {
namespace media_demo_test {

// The fixture runs the media page in a real web container against a server of its own. Tests press
// the page's buttons through JavaScript and native views through the driver, then wait for the
// page's state text, since answers reach the page asynchronously. SetUp's overrides are
// process-wide settings, so TearDown has to undo them.
class MediaDemoTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    // The microphone gives half a second of a tone; the speaker is silent.
    AudioDevices::setInputDescription(
        "audiotestsrc num-buffers=5 samplesperbuffer=1600 wave=sine freq=440 ! "
        "audio/x-raw,format=S16LE,rate=16000,channels=1 ! identity");
    AudioDevices::setOutputDescription("fakesink sync=false");
    AVAudioSession::sharedInstance().reset();
    // Done before the page is loaded, so uploads already have their target when a button is
    // clicked.
    pointUploadsAt(server);
    stack = UINavigationController::create(UIViewController::create());
    window = driver.showInWindow(stack);
    vc = MainViewController::create();
    vc->setApp_code("media");
    // The app code and start page are set before the push, so the container knows its page when it
    // comes on screen.
    vc->setStartPage(server.baseURL() + "/apps/media.html");
    stack->pushViewController(vc, false);
    driver.settle();
    // Both conditions are needed: one successful load must have happened and no load may still be
    // running. A fatal failure here makes gtest skip the test body, but TearDown still runs.
    ASSERT_TRUE(WebPageProbe::waitFor([&] { return vc->loadSuccessOnceTime() && !vc->webView()->isLoading(); }));
  }
  void TearDown() override {
    // Pending work is finished first, while the fake devices and the reachability override are
    // still in place.
    driver.settle();
    RunLoop::runUntilIdle();
    AudioDevices::reset();
    AVAudioSession::sharedInstance().reset();
    Reachability::setOverride(std::nullopt);
    setBmr_public_host("");
  }

  UIWebView& web() { return *vc->webView(); }
  std::string read(const std::string& expression) { return WebPageProbe::read(web(), expression); }
  // The id is pasted into a single-quoted JavaScript string, so it must not contain a quote. A
  // click on a disabled button does nothing, so a wrongly disabled button shows up as a failed
  // wait afterwards.
  void click(const std::string& button) {
    web().stringByEvaluatingJavaScriptFromString("document.getElementById('" + button + "').click()");
  }
  // Returns false when the text doesn't come, so callers wrap it in ASSERT_TRUE to stop at the
  // step that hung.
  bool waitForText(const std::string& id, const std::string& text) {
    return WebPageProbe::waitForValue(web(), "document.getElementById('" + id + "').textContent", text);
  }

  // The lambda is called at once, so the config is changed before the server is constructed.
  // Members are destroyed in reverse order, so being declared first keeps the server alive until
  // the container and its page are gone.
  LocalAppServer server{[] {
    LocalAppServer::Config config;
    config.seedDemo = false;
    return config;
  }()};
  UIDriver driver;
  std::shared_ptr<UINavigationController> stack;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<MainViewController> vc;
};

// Follows one picture through album, preview, doodle board and upload. The local id ties the steps
// together: the doodle replaces it, the upload address ends in it, and it leads to the file whose
// bytes are compared.
TEST_F(MediaDemoTest, APickedPictureIsPreviewedUploadedAndItsAddressServesIt) {
  ASSERT_TRUE(PHPhotoLibrary::saveImage(UIImage::imageWithColor(UIColor(0.9, 0.3, 0.1, 1), {1200, 900})));
  EXPECT_EQ(read("document.getElementById('upload').disabled"), "true") << "nothing to upload yet";

  click("choose");
  // The sheet is opened by the page's call into the container, so the test polls for it before
  // touching its buttons.
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return vc->photoSourceSheet() != nullptr; }));
  driver.settle();
  ASSERT_TRUE(driver.tap(vc->photoSourceSheet()->buttonAtIndex(1)));  // the album
  driver.settle();
  // The page asks for one picture: a tap picks it.
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityId("photo.0")));
  driver.settle();

  ASSERT_TRUE(waitForText("pictureState", "已选择，点击图片可全屏查看"));
  std::string localId = read("media.localId");
  // rfind with position 0 can match only at the start, so 0 means the id begins with the prefix
  // and anything else gives npos.
  EXPECT_EQ(localId.rfind("bmrLocalResource_", 0), 0u) << localId;
  EXPECT_EQ(read("document.getElementById('preview').hidden"), "false");
  EXPECT_EQ(read("document.getElementById('preview').src.indexOf('data:image/jpeg;base64,')"), "0");
  // A data URL in src doesn't prove that it decodes. naturalWidth stays 0 until the image is
  // loaded, hence the wait.
  ASSERT_TRUE(WebPageProbe::waitForValue(web(), "document.getElementById('preview').naturalWidth > 0", "true"))
      << "the preview shows the picked picture";

  // The doodle board opens on the picture; its "完成" gives the page the drawing, a picture of its own.
  click("draw");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return vc->presentedViewController() != nullptr; }));
  driver.settle();
  // The board is presented inside a navigation controller of its own, so the drawing controller is
  // that one's top controller, not the presented one.
  auto board = std::dynamic_pointer_cast<UINavigationController>(vc->presentedViewController());
  ASSERT_TRUE(board);
  ASSERT_TRUE(std::dynamic_pointer_cast<DrawViewController>(board->topViewController()));
  ASSERT_TRUE(driver.tapText("完成"));
  ASSERT_TRUE(waitForText("pictureState", "已涂鸦，上传的是涂鸦后的图片"));
  const std::string drawn = read("media.localId");
  EXPECT_NE(drawn, localId);
  EXPECT_EQ(drawn.rfind("bmrLocalResource_", 0), 0u) << drawn;
  EXPECT_FALSE(vc->presentedViewController());
  // From here on the drawing is the picture under test, so the address and the file comparison
  // below use its id.
  localId = drawn;

  click("upload");
  ASSERT_TRUE(waitForText("pictureState", "上传完成"));
  const std::string address = read("document.getElementById('address').textContent");
  EXPECT_EQ(address, server.baseURL() + "/objects/cfn-test/0000/bmr/upload/media/" + localId);
  // The page shows the uploaded picture from its address, which serves the picked picture's bytes.
  ASSERT_TRUE(WebPageProbe::waitForValue(web(), "document.getElementById('uploaded').naturalWidth > 0", "true"));
  // Fetches over plain HTTP, apart from the web view, so a picture cached by the page can't hide a
  // missing upload. The client takes only a path, so the base URL is cut off, leaving one that
  // starts with /objects/.
  httplib::Client http("127.0.0.1", server.port());
  const auto fetched = http.Get(address.substr(server.baseURL().size()));
  // The result is empty when the request itself failed, so it must be checked before its status is
  // read.
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 200);
  // A missing local file becomes empty Data, which shows as a mismatch with the served bytes
  // instead of an access to an empty optional.
  EXPECT_EQ(Values::dataFromString(fetched->body),
            NSFileManager::defaultManager().contentsAtPath(LocalImageMng::getlocalPathByLocalId(localId)).value_or(Data()));
  // The container's web view lies under its translucent bar; the page scrolls below it.
  LayoutCheckOptions underBars;
  underBars.extendsUnderTopBars = true;
  EXPECT_TRUE(driver.saveScreenPNG("web/media-demo-picture-uploaded.png", underBars));
}

// Runs record, stop, play and upload in the order the page needs, each step waiting for the state
// text of the one before. Dictation comes last and reuses the same state line.
TEST_F(MediaDemoTest, AVoiceNoteIsRecordedPlayedToItsEndAndUploaded) {
  EXPECT_EQ(read("document.getElementById('play').disabled"), "true") << "nothing to play yet";
  click("record");
  ASSERT_TRUE(waitForText("voiceState", "正在录音…"));
  // The fake microphone ends after 5 buffers of 1600 samples: 8000 samples, or 0.5 seconds at
  // 16000 per second. Waiting for that end before the stop gives a recording of the whole tone,
  // whatever the machine's speed.
  ASSERT_TRUE(RunLoop::runUntil([&] { return vc->recorder() && vc->recorder()->inputEnded(); }));
  click("stop");
  ASSERT_TRUE(waitForText("voiceState", "录音完成"));
  const std::string voiceId = read("media.voiceId");
  EXPECT_TRUE(RecordHelper::isVoiceLocalId(voiceId)) << voiceId;

  click("play");
  ASSERT_TRUE(waitForText("voiceState", "播放结束")) << "the page hears the end of its playback";

  click("uploadVoice");
  ASSERT_TRUE(waitForText("voiceState", "语音已上传"));
  const std::string address = read("document.getElementById('voiceAddress').textContent");
  // Only the start of the address is fixed here. The rest of the file name is not known in
  // advance, so it is taken from the address below.
  const std::string prefix = server.baseURL() + "/objects/cfn-test/0000/bmr/upload/media/cfnVoice_";
  ASSERT_EQ(address.rfind(prefix, 0), 0u) << address;
  const std::string mp3 = address.substr(address.rfind('/') + 1);
  // The prefix check above guarantees at least the 9 characters of cfnVoice_ in the name, so
  // size() - 4 can't wrap around.
  EXPECT_EQ(mp3.substr(mp3.size() - 4), ".mp3");
  httplib::Client http("127.0.0.1", server.port());
  const auto fetched = http.Get(address.substr(server.baseURL().size()));
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 200);
  // The uploaded file name also finds the local copy, so the served bytes are compared with the
  // mp3 on disk and not looked up by the voice id.
  EXPECT_EQ(Values::dataFromString(fetched->body),
            NSFileManager::defaultManager().contentsAtPath(RecordHelper::getLocalFileFullPath(mp3)).value_or(Data()));

  // Dictation opens the voice input panel over the page; closing it answers the page with nothing.
  click("dictate");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return driver.findByClass<VoiceInputView>() != nullptr; }));
  driver.settle();
  auto panel = driver.findByClass<VoiceInputView>();
  ASSERT_TRUE(driver.tap(panel->btnClose()));
  // Drops the test's own reference, so the closed panel isn't kept alive by the test while the
  // page gets its answer.
  panel.reset();
  ASSERT_TRUE(waitForText("voiceState", "没有听写内容"));
  EXPECT_FALSE(driver.findByClass<VoiceInputView>());
}

}  // namespace media_demo_test
}  // namespace
