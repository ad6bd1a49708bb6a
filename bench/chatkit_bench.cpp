// The chat table's reload: the row heights of 1,000 mixed messages (text with emoji, long and short,
// share cards, pictures, voice, locations, files, groups and one-to-one) from fresh models, beside
// the floor of measuring the same texts once with the text system alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/chatkit/EaseBaseMessageCell.h"
#include "app/chatkit/EaseEmotionEscape.h"
#include "app/chatkit/EaseMessageModel.h"
#include "bench/Ratios.h"
#include "bench/SideBySide.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIFont.h"

namespace {

// The denominator that bench_main divides a run's CPU seconds by, so 25 ms per reload would print
// as 0.025 / 0.01667 = 1.5 frames.
constexpr double kFrameSeconds = 1.0 / 60;

const char* const kTexts[] = {
    "好的👌",
    "明天上午十点在三楼会议室讨论新楼盘的开盘方案，请大家提前准备好各自负责部分的材料🙏😊",
    "Got it, see you at 10:00 tomorrow. 我会把上周的销售数据也带过去📊",
    "收到[):]",
    "这个月的回款进度比预期慢了一些，财务那边需要我们在周五之前把所有合同的扫描件补齐，另外营销中心的"
    "费用报销也要尽快走完流程，不然会影响下个月的预算申请。辛苦大家了！💪",
};

// Direction follows the parity of i and the chat type its remainder by 3. In conversation() the
// kind repeats every ten, so each kind keeps one direction (pictures sent, voices received), while
// group and one-to-one both occur within a kind.
IMMessagePtr messageOf(IMMessageBody body, int i, std::optional<Value> ext = std::nullopt) {
  auto message = IMMessage::createEmpty();
  message->setMessageId("m" + std::to_string(i));
  message->setFrom(i % 2 ? "peer" : "me");
  message->setDirection(i % 2 ? IMMessage::Receive : IMMessage::Send);
  message->setChatType(i % 3 == 0 ? IMMessage::GroupChat : IMMessage::Chat);
  message->setStatus(IMMessage::Succeed);
  message->setBody(std::move(body));
  message->setExt(std::move(ext));
  return message;
}

// The messages of a long conversation, one kind after another.
std::vector<IMMessagePtr> conversation(int count) {
  std::vector<IMMessagePtr> messages;
  for (int i = 0; i < count; ++i) {
    switch (i % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
        // The i / 10 term shifts the choice by one text per block of ten: i = 0 to 3 take texts 0
        // to 3, i = 10 to 13 take 1 to 4. With i alone, text 4, the longest, would never be picked
        // here.
        messages.push_back(messageOf(IMMessageBody::textBody(kTexts[(i / 10 + i) % std::size(kTexts)]), i));
        break;
      case 4: {
        IMMessageBody picture = IMMessageBody::imageBody("", "p.jpg");
        messages.push_back(messageOf(picture, i));
        break;
      }
      case 5:
        // i ends in 5 here, so the value cycles through 5, 15, 25, 35, 45 and 55.
        messages.push_back(messageOf(IMMessageBody::voiceBody("", "v.amr", i % 60), i));
        break;
      case 6:
        messages.push_back(messageOf(IMMessageBody::locationBody(31.2, 121.5, "上海市浦东新区世纪大道1号"), i));
        break;
      case 7: {
        IMMessageBody file = IMMessageBody::fileBody("", "2026年第四季度项目进度汇报（终稿）.pdf");
        file.fileLength = 1536000 + i;
        messages.push_back(messageOf(file, i));
        break;
      }
      case 8:
        messages.push_back(messageOf(IMMessageBody::textBody("分享"), i,
                                     Value{{"VANTREL_SHARE_MSG", true},
                                           {"VANTREL_SHARE_MSG_TITLE", "澄帆置业2026年度优秀员工评选结果公示"}}));
        break;
      default:
        messages.push_back(messageOf(IMMessageBody::textBody(kTexts[1]), i, Value{{"em_at_list", {"peer"}}}));
        break;
    }
  }
  return messages;
}

// Makes new models on each call but shares the messages, so a caller can discard the models
// between runs without rebuilding the conversation.
std::vector<EaseMessageModelPtr> modelsOf(const std::vector<IMMessagePtr>& messages) {
  std::vector<EaseMessageModelPtr> models;
  models.reserve(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    auto model = EaseMessageModel::initWithMessage(messages[i]);
    // conversation() pushes exactly one message per i, so the index matches: pictures at 4, 14,
    // ... 74 get widths 164, 174, ... 234, and 84 starts again at 164.
    if (model->bodyType() == IMMessageBody::Image) model->thumbnailImageSize = CGSizeMake(160 + i % 80, 120);
    models.push_back(model);
  }
  return models;
}

// The floor: the texts those rows measure, each measured once by the text system at the row's width.
class MeasuredTexts {
 public:
  // Texts are taken from the models rather than the message bodies, and copied, so neither needs
  // to outlive the constructor.
  explicit MeasuredTexts(const std::vector<IMMessagePtr>& messages) {
    for (const auto& model : modelsOf(messages)) {
      if (model->bodyType() == IMMessageBody::Text) texts_.push_back(model->text);
      if (model->bodyType() == IMMessageBody::File) texts_.push_back(model->fileName);
    }
  }
  double measure() const {
    double total = 0;
    for (const auto& text : texts_) {
      // The attributed string is built again on each pass, so the floor includes emoji conversion
      // as well as layout.
      const NSAttributedString measured = EaseEmotionEscape::sharedInstance().attStringFromTextForChatting(text, font_);
      total += measured
                   .boundingRectWithSize(CGSizeMake(195, kNSStringDrawingUnlimited),
                                         NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingUsesFontLeading)
                   .size.height;
    }
    return total;
  }

 private:
  UIFont font_ = UIFont::systemFontOfSize(15);
  std::vector<std::string> texts_;
};

// Every row's height from fresh models, as a reload after the list was rebuilt.
double rowHeights(const std::vector<EaseMessageModelPtr>& models) {
  // The sum gives callers a result to pass to DoNotOptimize, which keeps the height calls from
  // being dropped.
  double total = 0;
  for (const auto& model : models) total += EaseBaseMessageCell::cellHeightWithModel(*model);
  return total;
}

void BM_ChatRowHeights(benchmark::State& state) {
  const auto messages = conversation(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    // Rebuilt with the clock paused, so creating the models stays out of the row-height figure.
    auto models = modelsOf(messages);
    state.ResumeTiming();
    benchmark::DoNotOptimize(rowHeights(models));
  }
}

// The row heights and their floor in turns, for their ratio.
void BM_ChatRowHeightsInTurns(benchmark::State& state) {
  const auto messages = conversation(static_cast<int>(state.range(0)));
  const MeasuredTexts floor(messages);
  std::vector<EaseMessageModelPtr> models;
  // The first lambda reads models by reference and the last refills it. Until the refill has run
  // the vector is empty and the row heights would cost almost nothing.
  SideBySide::time(
      state, [&] { benchmark::DoNotOptimize(rowHeights(models)); }, [&] { benchmark::DoNotOptimize(floor.measure()); },
      [&] { models = modelsOf(messages); });
}

void BM_ChatRowTextsMeasured(benchmark::State& state) {
  const MeasuredTexts floor(conversation(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(floor.measure());
}

// Runs during static initialization, so the comparisons are registered before main prints them.
[[maybe_unused]] const bool kCompared = [] {
  // Needs a floor_ratio counter on the run; without one bench_main prints no ratio. 1.4 would be
  // met, 1.6 missed.
  BenchRatios::compareSideBySide("BM_ChatRowHeightsInTurns", "BM_ChatRowTextsMeasured", 1.5);
  BenchRatios::compareToSeconds("BM_ChatRowHeights", kFrameSeconds, "60 Hz frame (16.7 ms)");
  return true;
}();

}  // namespace

// The argument becomes the /1000 suffix that bench_main expects after the registered name. The
// unit can change freely, since the reporter converts to seconds before comparing with the frame.
BENCHMARK(BM_ChatRowHeights)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatRowTextsMeasured)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatRowHeightsInTurns)->Arg(1000)->Unit(benchmark::kMillisecond);
