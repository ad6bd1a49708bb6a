// What a send asks the chat's data source: a progress object before a picture or voice goes (never
// for a text), and the IM client's progress of every message, without a row model, with its body.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/chat/EaseMessageViewController.h"
#include "platform/audio/AmrNb.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/app/chat/KitChatScreen.h"
#include "tests/support/ui/UIDriver.h"

namespace chat_send_progress {

// Records what a chat screen asks of its data source while messages go out, and compares that
// record for a text, a picture and a voice note. The source is handed over when the screen opens;
// each send then adds to its two lists, one for requests for a progress object and one for
// progress reports. The test empties both lists before a send and reads them after it, so the
// sends must run one after another. openKitChat takes the source as a weak pointer, so the test
// has to hold it while the screen is in use.
class ProgressSource final : public EaseMessageViewControllerDataSource {
 public:
  std::shared_ptr<void> progressDelegateForMessageBodyType(EaseMessageViewController&, int bodyType) override {
    asked.push_back(bodyType);
    // With null the screen gets no progress object to use, and the reports below are still
    // expected to come.
    return nullptr;
  }
  bool updateProgress(EaseMessageViewController&, float value, const IMessageModelPtr& model,
                      const IMMessageBody& body) override {
    progress.push_back({value, model != nullptr, body.type});
    return true;
  }
  struct Step {
    float value;
    bool hadModel;
    int bodyType;
    bool operator==(const Step& other) const {
      return value == other.value && hadModel == other.hadModel && bodyType == other.bodyType;
    }
  };
  std::vector<int> asked;
  std::vector<Step> progress;
};

void PrintTo(const ProgressSource::Step& step, std::ostream* out) {
  *out << "{" << step.value << ", model " << step.hadModel << ", body " << step.bodyType << "}";
}

class ChatSendProgressTest : public ChatTest {
 protected:
  UIDriver driver;
};

TEST_F(ChatSendProgressTest, AttachmentsAskForAProgressObjectAndEverySendReportsItsProgress) {
  signInBoth();
  auto source = std::make_shared<ProgressSource>();
  auto screen = openKitChat(sandbox, driver, peer.user, source);
  ASSERT_TRUE(screen);
  // 8000 samples are one second at AMR narrowband's 8 kHz, matching the duration of 1 given to the
  // voice send. The peak of 6000 fits a 16-bit sample.
  std::vector<std::int16_t> tone(8000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>(6000 * std::sin(i * 0.05));
  const std::string amr = sandbox.path("note.amr");
  ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(amr, AmrNb::encode(tone.data(), tone.size())));

  using Step = ProgressSource::Step;
  struct Case {
    const char* name;
    std::function<void()> send;
    std::vector<int> asked;
    int bodyType;
  };
  const Case cases[] = {
      {"text", [&] { screen->didSendText("你好"); }, {}, IMMessageBody::Text},
      {"picture", [&] { screen->sendImageMessage(UIImage::imageWithColor(UIColor::orangeColor(), {60, 40})); },
       {IMMessageBody::Image}, IMMessageBody::Image},
      {"voice", [&] { screen->sendVoiceMessageWithLocalPath(amr, 1); }, {IMMessageBody::Voice}, IMMessageBody::Voice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source->asked.clear();
    source->progress.clear();
    c.send();
    // Checked before the loop runs again, so the question has to be asked inside the send call
    // itself.
    EXPECT_EQ(source->asked, c.asked);
    // Reports arrive while the loop runs. The wait wants exactly two, the 0 and the 100 compared
    // next.
    ASSERT_TRUE(sandbox.runUntil([&] { return source->progress.size() == 2; }, 60));
    EXPECT_EQ(source->progress, (std::vector<Step>{{0, false, c.bodyType}, {100, false, c.bodyType}}));
  }
}

}  // namespace chat_send_progress
