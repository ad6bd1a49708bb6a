// The messages tab against the local app server's demo threads: order, pins, badges, removal,
// opening, the tip header, and merges whichever way the server and IM rows arrive.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/ValueFields.h"
#include "app/messages/MessageCell.h"
#include "app/messages/MessageThreadList.h"
#include "app/messages/MsgDetailViewController.h"
#include "app/search/SearchHelper.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FastCoder.h"
#include "platform/uikit/BadgeView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/messages/MessageCentreFixture.h"

namespace {

class MessageList : public MessageCentreTest {
 protected:
  std::shared_ptr<MessageCell> rowNamed(const std::string& name) {
    for (const auto& cell : driver.findAllByClass<MessageCell>()) {
      if (cell->lblName()->text() == name) return cell;
    }
    return nullptr;
  }
  bool swipeAndTap(const std::string& name, const std::string& button) {
    auto row = rowNamed(name);
    if (!row || !driver.swipe(row, UISwipeGestureRecognizerDirectionLeft)) return false;
    return driver.tapText(button);
  }
};

TEST_F(MessageList, DemoThreadsNewestFirstWithTheirBadgesOnTheTabAndTheIcon) {
  auto screen = showTab();
  // Approvals came last, then the news, then the assistant team's texts.
  EXPECT_EQ(codes(screen->arrAll()), (std::vector<std::string>{"approval", "notice", "20001"}));
  EXPECT_EQ(stack->tabBarItem().badgeValue(), std::optional<std::string>("5"));
  EXPECT_EQ(UIApplication::sharedApplication().applicationIconBadgeNumber(), 5);
  auto approval = rowNamed("审批");
  ASSERT_TRUE(approval);
  EXPECT_EQ(approval->bv()->badgeValue(), "2");
  EXPECT_EQ(approval->lbl_mark()->text(), "审批");
  EXPECT_EQ(approval->lblDes()->text(), "出差报销审批");
  // The tip header shows above the rows with its close button.
  ASSERT_TRUE(driver.findByText("消息中心已升级：左滑可置顶或删除会话。"));
  for (auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736, UIScreenModel::Phone375x667}) {
    // Rows take the screen's width when they are made: a fresh tab per phone.
    UIScreen::mainScreen().setModel(model);
    showTab();
    const CGFloat W = UIScreen::mainScreen().bounds().size.width;
    auto row = rowNamed("审批");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->lblDate()->frame(), CGRectMake(W - 78, 12, 70, 21));
    // Two unread and a two-letter tag: 28 + 30 reserved at the right.
    EXPECT_EQ(row->lbl_mark()->frame(), CGRectMake(W - 58, 42, 26, 17));
    EXPECT_EQ(row->lblDes()->frame().size.width, W - 135);
    EXPECT_TRUE(driver.saveScreenPNG("messages/list_" + std::to_string(static_cast<int>(W)) + ".png"));
  }
}

TEST_F(MessageList, ClosingTheTipKeepsThatTipHiddenUntilANewId) {
  auto screen = showTab();
  ASSERT_GT(screen->heightForHeaderInSection(*screen->tblMsg(), 0), 0);
  ASSERT_TRUE(driver.tapAt(CGPointMake(UIScreen::mainScreen().bounds().size.width - 20,
                                       screen->tblMsg()->convertPointToView(CGPointMake(0, 15), nullptr).y)));
  EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey(MessageViewController::kReadTipKey), "welcome-1");
  EXPECT_EQ(screen->heightForHeaderInSection(*screen->tblMsg(), 0), 0);
  EXPECT_FALSE(driver.findByText("消息中心已升级：左滑可置顶或删除会话。"));
}

// The last row has no separator line; once another row comes below it, its line is back from 70.
// A long list scrolled down shows the bar's bottom line in light grey, white at the top.
TEST_F(MessageList, OnlyTheLastRowHidesItsSeparatorAndScrollingDownShowsTheBarsLine) {
  auto screen = showTab();
  const CGFloat W = UIScreen::mainScreen().bounds().size.width;
  const auto insets = [&] {
    std::vector<CGFloat> left;
    UITableView& table = *screen->tblMsg();
    for (NSInteger row = 0; row < screen->numberOfRowsInSection(table, 0); ++row) {
      left.push_back(screen->cellForRowAtIndexPath(table, NSIndexPath(0, row))->separatorInset().left);
    }
    return left;
  };
  EXPECT_EQ(insets(), (std::vector<CGFloat>{70, 70, W}));
  MessageThreadList::Rows rows = screen->rows();
  rows.push_back(std::make_shared<const Value>(Value{{"app_code", "later"}, {"app_name", "更早的应用"}}));
  screen->showList(rows);
  EXPECT_EQ(insets(), (std::vector<CGFloat>{70, 70, 70, W}));

  while (rows.size() < 30) rows.push_back(rows[rows.size() % 3]);
  screen->showList(rows);
  driver.settle();
  const auto line = [&] {
    auto image = stack->navigationBar().shadowImage();
    return image ? image->colorAtPixel(0, 0) : UIColor::clearColor();
  };
  EXPECT_EQ(line(), UIColor_HexRGB::colorFromHexRGB(Value("ffffff")));
  ASSERT_TRUE(driver.pan(screen->tblMsg(), CGPointMake(0, -300)));
  driver.settle();
  ASSERT_GT(screen->tblMsg()->contentOffset().y, 0);
  EXPECT_EQ(line(), UIColor_HexRGB::colorFromHexRGB(Value("eeeeee")));
  screen->tblMsg()->setContentOffset(CGPointMake(0, 0), false);
  driver.settle();
  EXPECT_EQ(line(), UIColor_HexRGB::colorFromHexRGB(Value("ffffff")));
}

TEST_F(MessageList, PinningLiftsAThreadAndUnpinningReturnsItToItsTime) {
  auto screen = showTab();
  ASSERT_TRUE(swipeAndTap("澄帆团队", "置顶"));
  ASSERT_TRUE(sandbox.runUntil([&] { return codes(screen->arrAll()).front() == "20001"; }));
  driver.settle();
  auto team = rowNamed("澄帆团队");
  ASSERT_TRUE(team);
  EXPECT_FALSE(team->imgvTop()->isHidden());
  ASSERT_TRUE(swipeAndTap("公司公告", "置顶"));
  ASSERT_TRUE(sandbox.runUntil([&] { return codes(screen->arrAll()).front() == "notice"; }));
  EXPECT_EQ(codes(screen->arrAll()), (std::vector<std::string>{"notice", "20001", "approval"}));
  driver.settle();
  ASSERT_TRUE(swipeAndTap("公司公告", "取消置顶"));
  ASSERT_TRUE(sandbox.runUntil([&] { return codes(screen->arrAll()).front() == "20001"; }));
  EXPECT_EQ(codes(screen->arrAll()), (std::vector<std::string>{"20001", "approval", "notice"}));
  EXPECT_TRUE(screen->isExistStickCache("20001"));
  EXPECT_FALSE(screen->isExistStickCache("notice"));
}

TEST_F(MessageList, APollLandingWhileASwipeIsOpenLeavesItsButtonsToTheFinger) {
  auto screen = showTab();
  sandbox.runUntilIdle();
  auto notice = rowNamed("公司公告");
  ASSERT_TRUE(notice && driver.swipe(notice, UISwipeGestureRecognizerDirectionLeft));
  // The poll brings a thread to the top: the rows under the open buttons would change places.
  post({{"app_code", "20001"}, {"msg_type", "text"}, {"msg_content", {{"content", "滑开时到的新消息"}}}});
  sandbox.advance(MessageViewController::kPollSeconds);
  sandbox.runUntilIdle();
  ASSERT_TRUE(driver.tapText("置顶"));
  EXPECT_EQ(driver.topViewController(), screen) << "the tap pins; it opens no conversation";
  EXPECT_TRUE(screen->isExistStickCache("notice"));
  EXPECT_FALSE(screen->isExistStickCache("20001"));
  // The list the poll brought shows once the row has closed, with the pin.
  ASSERT_TRUE(sandbox.runUntil(
      [&] { return codes(screen->arrAll()) == std::vector<std::string>{"notice", "20001", "approval"}; }));
}

TEST_F(MessageList, RemovingAThreadDropsItsRowItsPinAndOnlyItsOwnIndexFiles) {
  auto screen = showTab();
  const std::string folder = screen->documentsDirectory();
  const std::vector<std::pair<std::string, bool>> files = {
      {"MessageSearchList_approval_审批.fastSearch", false},
      {"MessageSearchList_notice_公司公告.fastSearch", true},
      {"MessageSearchList_approval_审批_旧.fastSearch", true},  // four parts: not ours to judge
      {"MessageSearchList_approval.fastSearch", true},
      {"approval_审批_x.fast", true},
  };
  for (const auto& [name, stays] : files) std::ofstream(folder + "/" + name) << "x";
  ASSERT_TRUE(swipeAndTap("审批", "置顶"));
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->isExistStickCache("approval"); }));
  driver.settle();
  ASSERT_TRUE(swipeAndTap("审批", "删除"));
  ASSERT_TRUE(sandbox.runUntil([&] { return codes(screen->arrAll()) == std::vector<std::string>{"notice", "20001"}; }));
  EXPECT_FALSE(screen->isExistStickCache("approval"));
  for (const auto& [name, stays] : files) {
    EXPECT_EQ(std::filesystem::exists(folder + "/" + name), stays) << name;
  }
  EXPECT_EQ(stack->tabBarItem().badgeValue(), std::optional<std::string>("3"));
  // A new message brings the thread back, unpinned.
  post({{"app_code", "approval"}, {"msg_type", "text"}, {"msg_content", {{"content", "新的审批"}}}});
  screen->needRefreshMsgList();
  ASSERT_TRUE(sandbox.runUntil([&] { return codes(screen->arrAll()).front() == "approval"; }));
}

TEST_F(MessageList, OpeningAThreadClearsItsCountAtOnceAndPushesItsStream) {
  auto screen = showTab();
  auto approval = rowNamed("审批");
  ASSERT_TRUE(approval);
  ASSERT_TRUE(driver.tap(approval->lblName()));
  auto stream = std::dynamic_pointer_cast<MsgDetailViewController>(driver.topViewController());
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->app_code, "approval");
  EXPECT_EQ(stream->title_name, "审批");
  EXPECT_EQ(stream->avoid_disturbing, 0);
  EXPECT_EQ(screen->arrAll()[0]["new_msg_count"], 0);
  EXPECT_EQ(stack->tabBarItem().badgeValue(), std::optional<std::string>("3"));
  // The stream's first page read the thread on the server; its refresh request brings 0 back.
  ASSERT_TRUE(sandbox.runUntil([&] { return stream->arrDetail().size() == 2; }));
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->arrMsg().size() == 3 && screen->arrMsg()[0]["new_msg_count"] == 0; }));
}

TEST_F(MessageList, AServerPollWhileAStreamIsOpenFetchesItsNewMessages) {
  auto screen = showTab();
  auto team = rowNamed("澄帆团队");
  ASSERT_TRUE(team);
  ASSERT_TRUE(driver.tap(team->lblName()));
  auto stream = std::dynamic_pointer_cast<MsgDetailViewController>(driver.topViewController());
  ASSERT_TRUE(stream && sandbox.runUntil([&] { return stream->arrDetail().size() == 10; }));
  sandbox.runUntilIdle();
  post({{"app_code", "20001"}, {"msg_type", "text"}, {"msg_content", {{"content", "轮询带来的新消息"}}}});
  ASSERT_TRUE(screen->timer_poll());
  sandbox.advance(MessageViewController::kPollSeconds);
  ASSERT_TRUE(sandbox.runUntil([&] { return stream->arrDetail().size() == 11; }));
  EXPECT_EQ(stream->arrDetail().back()["msg_content"]["content"], "轮询带来的新消息");
  // The thread being read shows no count.
  ASSERT_TRUE(sandbox.runUntil([&] {
    for (const Value& row : screen->arrAll()) {
      if (row["app_code"] == "20001") return row["new_msg_count"] == 0;
    }
    return false;
  }));
}

// The search opens one found message as a stream of its own; the poll then brings that stream the
// app's newer messages. The app's search index is the whole stream's list, not that one's.
TEST_F(MessageList, ASingleMessageStreamRefreshedByThePollLeavesTheSearchIndexWhole) {
  auto screen = showTab();
  ASSERT_TRUE(driver.tap(rowNamed("澄帆团队")->lblName()));
  auto whole = std::dynamic_pointer_cast<MsgDetailViewController>(driver.topViewController());
  ASSERT_TRUE(whole && sandbox.runUntil([&] { return whole->arrDetail().size() == 10; }));
  sandbox.runUntilIdle();
  const std::string indexPath = whole->searchIndexPath();
  const auto before = FastCoder::unarchiveObjectWithFile(indexPath);
  ASSERT_TRUE(before);
  ASSERT_EQ((*before)["msglist"].size(), 10u);
  stack->popViewControllerAnimated(false);
  whole.reset();
  sandbox.runUntilIdle();

  SearchHelper::openMsgDetail({{"appName", "澄帆团队"}, {"appCode", "20001"}, {"msg", (*before)["msglist"][3]}}, screen);
  auto single = std::dynamic_pointer_cast<MsgDetailViewController>(driver.topViewController());
  ASSERT_TRUE(single && single->showOnlyOneMsg);
  ASSERT_EQ(single->arrDetail().size(), 1u);
  // The one found message, with no new-message button over it (nothing new has been asked for).
  driver.settle();
  EXPECT_TRUE(single->btn_newMsg()->isHidden());
  EXPECT_TRUE(driver.saveScreenPNG("messages/stream_single.png"));
  post({{"app_code", "20001"}, {"msg_type", "text"}, {"msg_content", {{"content", "轮询带来的新消息"}}}});
  sandbox.advance(MessageViewController::kPollSeconds);
  ASSERT_TRUE(sandbox.runUntil([&] { return single->arrDetail().size() > 1; }));
  sandbox.runUntilIdle();
  EXPECT_EQ(FastCoder::unarchiveObjectWithFile(indexPath), before);
}

// Two pins within one millisecond: the later one still comes first.
TEST_F(MessageList, PinsMadeInOneMillisecondKeepTheirOrder) {
  auto screen = showTab();
  const auto rowOf = [&](const std::string& code) {
    const auto all = codes(screen->arrAll());
    return static_cast<long>(std::find(all.begin(), all.end(), code) - all.begin());
  };
  // A tenth of a millisecond into the next millisecond, then three tenths more: the same millisecond.
  const double now = Clock::secondsSince1970(Clock::current().now()) * 1000;
  sandbox.advance((std::floor(now) + 1.1 - now) / 1000);
  screen->msgStickAction(NSIndexPath(0, rowOf("approval")));
  sandbox.advance(0.0003);
  screen->msgStickAction(NSIndexPath(0, rowOf("notice")));
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->isExistStickCache("notice"); }));
  sandbox.runUntilIdle();
  EXPECT_EQ(codes(screen->arrAll()), (std::vector<std::string>{"notice", "approval", "20001"}));
}

TEST_F(MessageList, TheServerRefusesMalformedPostedMessagesAndStoresNothing) {
  call("get-message-list", Value::object());
  const std::vector<std::string> refused = {
      "not json",
      Value{{"bmr_user_id", "nobody"}, {"app_code", "x"}, {"msg_content", Value::object()}}.dump(),
      Value{{"bmr_user_id", userId}, {"app_code", ""}, {"msg_content", Value::object()}}.dump(),
      Value{{"bmr_user_id", userId}, {"app_code", "x"}, {"msg_type", "video"}, {"msg_content", Value::object()}}.dump(),
      Value{{"bmr_user_id", userId}, {"app_code", "x"}, {"msg_content", "text"}}.dump(),
  };
  for (const std::string& message : refused) {
    const auto run = LocalAppServer::runToEnd({"--data", server->dataDir(), "--post-message", message});
    EXPECT_EQ(run.status, 1) << message;
    EXPECT_NE(run.err.find("chengfan-server:"), std::string::npos) << message;
  }
  EXPECT_EQ(call("get-message-list", Value::object())["message_list"].size(), 3u);
}

TEST_F(MessageList, AStaleAnswerChangesNothingAndArmsNoPoll) {
  auto screen = showTab();
  // A refresh stamped in the future overtakes everything sent until then.
  screen->stopTimer();
  const double old = MessageViewController::nowMilliseconds();
  screen->setTimestamp_msg_vantrel(old);
  ASSERT_TRUE(screen->requestGetMsgList(old));
  screen->setTimestamp_msg_vantrel(old + 1);
  post({{"app_code", "zzz"}, {"msg_type", "text"}, {"msg_content", {{"content", "x"}}}});
  sandbox.runUntilIdle();
  EXPECT_FALSE(screen->timer_poll());
  EXPECT_EQ(screen->arrAll().size(), 3u);
}

// IM rows that arrive only when the test lets them, to order them against the server's answer.
class GatedConversations {
 public:
  Value rows = Value::array({{{"msg_type", "im"}, {"app_code", "im-peer"}, {"app_name", "刘芳"}, {"conversationType", 0},
                              {"last_msg_time", "2099-01-01 00:00:00"}, {"new_msg_count", 4},
                              {"is_avoid_disturbing", 0}, {"last_msg_content", "在吗"}}});
  Value operator()(const std::function<double()>&, double) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    return rows;
  }
  void waitUntilAsked() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ > 0; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// Holds a queue with a task that waits until the test opens it (or the gate goes), so that work queued
// behind it waits where the test wants it.
class QueueGate {
 public:
  explicit QueueGate(DispatchQueue& queue) : state_(std::make_shared<State>()) {
    queue.async([state = state_] {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->changed.wait(lock, [&] { return state->open; });
    });
  }
  ~QueueGate() { open(); }
  void open() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
  };
  std::shared_ptr<State> state_;
};

// The answer of "get-message-list" as the server gives it, untouched by the tab.
WebService::Operation serverAnswer(AppSandbox& sandbox, const std::string& userId) {
  WebService::Operation answer;
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-message-list", Value{{"bmr_user_id", userId}}, "text",
      [&](const WebService::Operation& operation, const Data&) { answer = operation; },
      [](const WebService::Operation&, const NSError&) {});
  EXPECT_TRUE(sandbox.runUntil([&] { return answer != nullptr; }));
  return answer;
}

// What the tab held after an answer when its main thread read the answer itself, as it did before it
// read answers in the background: the envelope parsed, the server rows replaced (the open stream's
// row cleared) or kept when the answer was refused, the tip taken, the lists merged.
struct ReadOnTheMainThread {
  Value serverRows;
  Value tip;
  Value shown;
};
ReadOnTheMainThread readOnTheMainThread(const WebService::Operation& answer, const Value& before, const Value& tipBefore,
                                        const Value& imRows, const Value& pins, const std::string& streamCode) {
  ReadOnTheMainThread read{before, tipBefore, Value()};
  const Value envelope = Utility::parseHttpResponse(answer->responseString());
  if (ValueFields::isOne(envelope["success"]) && ValueFields::isOne(envelope["code"])) {
    const Value& data = envelope["data"];
    const Value tip = data.value("tip", Value());
    if (tip.is_object()) {
      read.tip["tip_id"] = Utility::noneNullString(tip.value("tip_id", Value()));
      read.tip["tip_content"] = Utility::noneNullString(tip.value("tip_content", Value()));
    } else {
      read.tip = Value::object();
    }
    read.serverRows = data.value("message_list", Value());
    if (read.serverRows.is_array()) {
      if (!streamCode.empty()) MessageThreadList::clearCount(read.serverRows, streamCode, true);
    } else {
      read.serverRows = Value::array();
    }
  }
  read.shown = MessageThreadList::merge(imRows, read.serverRows, true, pins);
  return read;
}

// Two refreshes: the first answer is still being read in the background when the second refresh
// starts. Only the second one's rows are shown, stored and cached.
TEST_F(MessageList, ANewerRefreshWinsOverAnOlderAnswerStillBeingRead) {
  auto screen = showTab();
  sandbox.runUntilIdle();
  {
    QueueGate gate(*screen->mergeQueue());
    const double older = MessageViewController::nowMilliseconds();
    screen->setTimestamp_msg_vantrel(older);
    ASSERT_TRUE(screen->requestGetMsgList(older));
    // Taken: the completion re-arms the poll once it has handed the bytes on.
    ASSERT_TRUE(sandbox.runUntil([&] { return screen->timer_poll() != nullptr; }));
    post({{"app_code", "newer"}, {"msg_type", "text"}, {"msg_content", {{"content", "第二次刷新才有的消息"}}}});
    screen->setTimestamp_msg_vantrel(older + 1);
    ASSERT_TRUE(screen->requestGetMsgList(older + 1));
    ASSERT_TRUE(sandbox.runUntil([&] { return screen->timer_poll() != nullptr; }));
    EXPECT_EQ(screen->arrAll().size(), 3u) << "nothing is shown while both answers wait";
  }
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(codes(screen->arrAll()), (std::vector<std::string>{"newer", "approval", "notice", "20001"}));
  EXPECT_EQ(codes(screen->arrMsg()), (std::vector<std::string>{"newer", "approval", "notice", "20001"}));
  EXPECT_EQ(MessageThreadList::valueOf(MessageThreadList::readCache(screen->documentsDirectory() + "/" +
                                                                   MessageViewController::kListCacheFile)),
            screen->arrAll());
}

// The rows handed to the main thread are the rows it made itself when it read the answer: the real
// server's answer with IM rows, two pins and an open stream whose thread has unread messages; then
// answers the real server never gives (entries that are no dictionaries, times with "/", one thread
// twice, numbers as texts, no list at all), handed over as the completion would.
TEST_F(MessageList, TheRowsShownAreTheRowsTheMainThreadMadeWhenItReadTheAnswer) {
  auto gate = std::make_shared<GatedConversations>();
  gate->open();
  MessageViewController::setConversationSource(
      [gate](const std::function<double()>& newest, double stamp) { return (*gate)(newest, stamp); });
  auto screen = showTab(4);
  ASSERT_TRUE(swipeAndTap("公司公告", "置顶"));
  ASSERT_TRUE(sandbox.runUntil([&] { return codes(screen->arrAll()).front() == "notice"; }));
  driver.settle();
  ASSERT_TRUE(swipeAndTap("刘芳", "置顶"));
  ASSERT_TRUE(sandbox.runUntil([&] { return codes(screen->arrAll()).front() == "im-peer"; }));
  sandbox.runUntilIdle();
  const Value pins = NSUserDefaults::standardUserDefaults().arrayForKey(MessageThreadList::pinStoreKey(userId));
  ASSERT_EQ(pins.size(), 2u);

  const auto shows = [&](const WebService::Operation& answer, const std::string& streamCode) {
    const ReadOnTheMainThread expected =
        readOnTheMainThread(answer, screen->arrMsg(), screen->dicTip(), gate->rows, pins, streamCode);
    const double stamp = MessageViewController::nowMilliseconds() + 1;
    screen->setTimestamp_msg_vantrel(stamp);
    screen->answerGetMsgList(answer, stamp);
    EXPECT_TRUE(sandbox.runUntilIdle());
    EXPECT_EQ(screen->arrMsg(), expected.serverRows);
    EXPECT_EQ(screen->dicTip(), expected.tip);
    EXPECT_EQ(screen->arrAll(), expected.shown);
  };
  // With the assistant team's stream open, whose thread has one unread message.
  ASSERT_TRUE(driver.tap(rowNamed("澄帆团队")->lblName()));
  auto stream = std::dynamic_pointer_cast<MsgDetailViewController>(driver.topViewController());
  ASSERT_TRUE(stream && sandbox.runUntil([&] { return stream->arrDetail().size() == 10; }));
  sandbox.runUntilIdle();
  post({{"app_code", "20001"}, {"msg_type", "text"}, {"msg_content", {{"content", "读着的时候来的"}}}});
  post({{"app_code", "other"}, {"msg_type", "text"}, {"msg_content", {{"content", "别的应用"}}}});
  shows(serverAnswer(sandbox, userId), "20001");
  stack->popToRootViewControllerAnimated(false);
  sandbox.runUntilIdle();
  shows(serverAnswer(sandbox, userId), "");

  const std::vector<std::string> answers = {
      R"({"success":1,"data":{"code":1,"message_list":[7,"text",null,{"app_code":"a","last_msg_time":"2026/01/02 00:00:00"},
          {"app_code":"a","last_msg_time":"2026-01-02 00:00:00","new_msg_count":"3"},{"app_code":5,"mark":[{"text":"超长的标签"}]},
          {"last_msg_time":null},{"app_code":"notice","last_msg_time":1}]}})",
      R"({"success":"1","data":{"code":1.9,"tip":{"tip_id":2},"message_list":{"app_code":"x"}}})",
      R"({"success":1,"data":{"code":0,"message_list":[{"app_code":"refused"}]}})",
      R"({"success":1,"data":{"code":1}})",
      "not json",
  };
  for (const std::string& text : answers) {
    SCOPED_TRACE(text);
    NSHTTPURLResponse response;
    response.statusCode = 200;
    shows(std::make_shared<const HTTPRequestOperation>(NSURLRequest{}, response, Data(text.begin(), text.end())), "");
  }
}

// The tab goes (sign-out drops the main interface) while an answer is read in the background: the
// screen goes at once on the main thread, the worker finishes without it, and the list it merged is
// still the signed-in user's cache.
TEST_F(MessageList, TheScreenGoneBeforeTheWorkerFinishesGoesOnTheMainThread) {
  auto screen = std::dynamic_pointer_cast<MessageViewController>(
      UIStoryboard::storyboardWithName(MessageViewController::kStoryboard)->instantiateInitialViewController());
  auto shown = UIWindow::create();
  shown->setRootViewController(UINavigationController::create(screen));
  shown->makeKeyAndVisible();
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->arrAll().size() == 3; }));
  sandbox.runUntilIdle();
  const std::string cache = screen->documentsDirectory() + "/" + MessageViewController::kListCacheFile;
  post({{"app_code", "late"}, {"msg_type", "text"}, {"msg_content", {{"content", "界面走后才读完的消息"}}}});
  const std::weak_ptr<MessageViewController> gone = screen;
  {
    QueueGate gate(*screen->mergeQueue());
    screen->needRefreshMsgList();
    ASSERT_TRUE(sandbox.runUntil([&] { return screen->timer_poll() != nullptr; }));
    shown->setHidden(true);
    shown.reset();
    screen.reset();
    // It goes while the worker still waits: no worker holds it.
    EXPECT_TRUE(sandbox.runUntil([&] { return gone.expired(); }));
  }
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(codes(MessageThreadList::valueOf(MessageThreadList::readCache(cache))),
            (std::vector<std::string>{"late", "approval", "notice", "20001"}));
}

TEST_F(MessageList, MergesKeepEveryThreadOnceWhicheverRowsArriveFirst) {
  enum Order { ServerFirst, ImFirst, AtOnce };
  for (const Order order : {ServerFirst, ImFirst, AtOnce}) {
    SCOPED_TRACE(order == ServerFirst ? "server rows first" : order == ImFirst ? "IM rows first" : "at once");
    auto gate = std::make_shared<GatedConversations>();
    MessageViewController::setConversationSource(
        [gate](const std::function<double()>& newest, double stamp) { return (*gate)(newest, stamp); });
    if (order != ServerFirst) gate->open();
    // Offline, the server list waits for the refresh below.
    if (order == ImFirst) Reachability::setOverride(Reachability::Status::NotReachable);
    auto screen = std::dynamic_pointer_cast<MessageViewController>(
        UIStoryboard::storyboardWithName(MessageViewController::kStoryboard)->instantiateInitialViewController());
    // Not settled: a closed gate holds a worker until the predicate below opens it.
    // Key before the screen loads, as the application's window is: its offline toast shows there.
    auto shown = UIWindow::create();
    shown->makeKeyAndVisible();
    shown->setRootViewController(UINavigationController::create(screen));
    if (order == ImFirst) {
      ASSERT_TRUE(sandbox.runUntil([&] { return codes(screen->arrAll()) == std::vector<std::string>{"im-peer"}; }));
      Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
      screen->needRefreshMsgList();
    }
    ASSERT_TRUE(sandbox.runUntil([&] {
      if (screen->arrMsg().size() == 3 && screen->arrAll().size() == 3) gate->open();
      return screen->arrAll().size() == 4;
    }));
    ASSERT_TRUE(sandbox.runUntilIdle());
    EXPECT_EQ(codes(screen->arrAll()), (std::vector<std::string>{"im-peer", "approval", "notice", "20001"}));
    EXPECT_EQ(screen->unreadCount(), 9);
    MessageViewController::setConversationSource(nullptr);
    shown->setHidden(true);
    std::filesystem::remove(screen->documentsDirectory() + "/" + MessageViewController::kListCacheFile);
  }
}

// The cache is read on the merge queue, not while the tab opens, and shown once read; an answer that
// comes meanwhile is merged after it, over the cached server rows, which until then are the merge's.
TEST_F(MessageList, TheListCacheIsReadOffTheMainThreadAndShownBeforeAnyMerge) {
  auto gate = std::make_shared<GatedConversations>();
  gate->open();
  MessageViewController::setConversationSource(
      [gate](const std::function<double()>& newest, double stamp) { return (*gate)(newest, stamp); });
  auto first = showTab();
  ASSERT_TRUE(sandbox.runUntil([&] { return first->arrAll().size() == 4; }));
  sandbox.runUntilIdle();
  // Offline: the next screen shows the cache before any answer.
  Reachability::setOverride(Reachability::Status::NotReachable);
  MessageViewController::setConversationSource([](const std::function<double()>&, double) { return Value::array(); });
  const auto open = [] {
    return std::dynamic_pointer_cast<MessageViewController>(
        UIStoryboard::storyboardWithName(MessageViewController::kStoryboard)->instantiateInitialViewController());
  };
  auto second = open();
  {
    QueueGate held(*second->mergeQueue());
    second->view();
    EXPECT_TRUE(second->arrAll().empty()) << "nothing is read while the tab opens";
  }
  ASSERT_TRUE(sandbox.runUntil([&] { return second->arrAll().size() == 4; }));
  EXPECT_EQ(codes(second->arrMsg()), (std::vector<std::string>{"approval", "notice", "20001"}));

  // An answer handed over while the cache is still being read is merged after it.
  auto third = open();
  {
    QueueGate held(*third->mergeQueue());
    third->view();
    const std::string answer = R"({"success":1,"data":{"code":1,"message_list":[{"app_code":"only","last_msg_time":"2026-01-01 00:00:00"}]}})";
    NSHTTPURLResponse response;
    response.statusCode = 200;
    const double stamp = MessageViewController::nowMilliseconds() + 1;
    third->setTimestamp_msg_vantrel(stamp);
    third->answerGetMsgList(
        std::make_shared<const HTTPRequestOperation>(NSURLRequest{}, response, Data(answer.begin(), answer.end())), stamp);
  }
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(codes(third->arrAll()), (std::vector<std::string>{"only"}));
  EXPECT_EQ(codes(third->arrMsg()), (std::vector<std::string>{"only"}));
}

// The cache is the signed-in user's: the next user's tab opens without the last user's threads, and
// theirs are there again when they come back.
TEST_F(MessageList, TheNextUserOpensTheTabWithoutTheLastUsersCache) {
  auto first = showTab();
  const Value shown = first->arrAll();
  ASSERT_FALSE(shown.empty());
  sandbox.runUntilIdle();
  Reachability::setOverride(Reachability::Status::NotReachable);
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  const Value user = defaults.objectForKey(kUserDefaultsBmrUserId);
  const auto openAs = [&](const Value& id) {
    defaults.setObject(id, kUserDefaultsBmrUserId);
    auto screen = std::dynamic_pointer_cast<MessageViewController>(
        UIStoryboard::storyboardWithName(MessageViewController::kStoryboard)->instantiateInitialViewController());
    screen->view();
    sandbox.runUntilIdle();
    return screen->arrAll();
  };
  EXPECT_EQ(openAs(Value("next-user")), Value::array());
  EXPECT_EQ(openAs(user), shown);
}

TEST_F(MessageList, ImRowsOpenChatsAndAppRowsInWebModeOpenTheirPage) {
  auto screen = showTab();
  struct Case {
    Value row;
    bool chat;
    bool page;
  };
  const std::vector<Case> cases = {
      {{{"msg_type", "im"}, {"app_code", "g1"}, {"conversationType", 1}, {"app_name", "项目群"}}, true, false},
      {{{"app_code", "web"}, {"msg_mode", 1}, {"openurl", server->baseURL() + "/apps/app.html?code=web"}}, false, true},
      {{{"app_code", "native"}, {"msg_mode", 1}, {"app_type", 1}}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.dump());
    std::vector<ImManager::ChatRequest> chats;
    ImManager::setChatScreenFactory([&](const ImManager::ChatRequest& request) {
      chats.push_back(request);
      return UIViewController::create();
    });
    NSUserDefaults::standardUserDefaults().setString("im10000", ImManager::kImUserIdKey);
    auto rows = screen->rows();
    rows[0] = std::make_shared<const Value>(c.row);
    screen->showList(rows);
    screen->didSelectRowAtIndexPath(*screen->tblMsg(), NSIndexPath(0, 0));
    sandbox.runUntilIdle();
    auto top = stack->topViewController();
    EXPECT_EQ(chats.size(), c.chat ? 1u : 0u);
    if (c.chat) {
      EXPECT_EQ(chats[0].chatType, 1);
    }
    EXPECT_EQ(std::dynamic_pointer_cast<MainViewController>(top) != nullptr, c.page);
    if (!c.chat && !c.page) {
      EXPECT_TRUE(std::dynamic_pointer_cast<MsgDetailViewController>(top));
    }
    stack->popToRootViewControllerAnimated(false);
    sandbox.runUntilIdle();
    ImManager::setChatScreenFactory(nullptr);
  }
}

}  // namespace
