/*
 * Drives the share sheet by taps and checks what comes out of it: the calls its delegate gets, the
 * messages left in the WeChat and QQ outboxes, the pasteboard, the opened URLs and the usage
 * events. A test opens a sheet through the fixture, taps an item by its text and then compares
 * exact lists, so an extra call or key fails as surely as a missing one. Outboxes and events add
 * up within a test, so later counts include earlier taps, while the owner's call list is cleared
 * by hand where a single tap is to be judged. The thumbnail test at the end needs neither window
 * nor fixture.
 */
#include "platform/foundation/NSDate.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "tests/app/scan/ShareSheetFixture.h"
#include "tests/support/ui/TouchDriver.h"

namespace {

using Calls = std::vector<std::string>;

// The title has to equal the one open() gives the sheet, since events are compared as whole
// values.
const Value kPageEventTitleAndUrl{{"title", "审批列表"}, {"url", ShareSheetTest::kPage}};

// Builds the whole expected event value on a copy of the constant: pageEvent(5) holds title, url
// and share_type 5, and a further key in the recorded event would fail the comparison.
Value pageEvent(int shareType) {
  Value value = kPageEventTitleAndUrl;
  value["share_type"] = shareType;
  return value;
}

// At scale 1 points and pixels are the same, so picture(200, 100) has 200 by 100 pixels.
std::shared_ptr<UIImage> picture(double width, double height) {
  return UIImage::imageWithColor(UIColor(0.1, 0.6, 0.3, 1), {width, height}, 1);
}

TEST_F(ShareSheetTest, ToolsReachTheDelegateAndEveryItemThenClosesTheSheet) {
  struct Case {
    const char* item;
    // Order counts: the item's own call comes first and the closing call last.
    Calls calls;
  };
  // WeChat, QQ and the browser do their work without the delegate, so their rows expect the
  // closing call alone.
  const Case cases[] = {
      {"调整字体", {"openAdjustFontSize", "cancel_share_click"}},
      {"反馈", {"feedback_click", "cancel_share_click"}},
      {"刷新", {"refresh_click", "cancel_share_click"}},
      {"复制链接", {"check_result YES 复制成功", "cancel_share_click"}},
      {"澄帆", {std::string("shareByChengfna 审批列表|本周待办|") + kPicture + "|" + kPage, "cancel_share_click"}},
      {"微信好友", {"cancel_share_click"}},
      {"微信朋友圈", {"cancel_share_click"}},
      {"QQ好友", {"cancel_share_click"}},
      {"在safari中打开", {"cancel_share_click"}},
  };
  // The in-app target 澄帆 is offered only with IM on and a user signed in; without this call
  // tapItem() would find no such item.
  setImAndSignIn(true, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    owner->calls.clear();
    auto sheet = open(0);
    tapItem(c.item);
    EXPECT_EQ(owner->calls, c.calls);
    // The local pointer keeps the sheet alive for this check, as the owner has already dropped its
    // own reference by now.
    EXPECT_FALSE(sheetShows(sheet));
    EXPECT_FALSE(owner->sheet);
  }
  // Only the shares and the copy are usage events: the tools and the browser record none.
  Value ids = Value::array();
  // Events are read in the order of the taps: copying gives 4, the in-app share 5, then the two
  // WeChat targets 1 and 2, and QQ 3.
  for (const auto& event : events()) ids.push_back(event["event_value"]["share_type"]);
  EXPECT_EQ(ids, (Value{4, 5, 1, 2, 3}));
}

TEST_F(ShareSheetTest, ThePageSharesRecordTheirTitleAndAddress) {
  setImAndSignIn(true, true);
  // The order of the taps fixes the indexes used below: 0 is the in-app share, 1 the copy and 2
  // the QQ share.
  for (const char* item : {"澄帆", "复制链接", "QQ好友"}) {
    open(0);
    tapItem(item);
  }
  const Value recorded = events();
  ASSERT_EQ(recorded.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(recorded[i]["event_id"], "20000_99_05");
    EXPECT_EQ(recorded[i]["event_type"], 0);
    // The comparison is exact to the millisecond, so it relies on the clock reading the same here
    // as at all three taps.
    EXPECT_EQ(recorded[i]["start_time"], NSDate::millisecondsSince1970(NSDate::date())) << "recorded now";
  }
  EXPECT_EQ(recorded[0]["event_value"], pageEvent(5));
  EXPECT_EQ(recorded[1]["event_value"], pageEvent(4));
  EXPECT_EQ(recorded[2]["event_value"], pageEvent(3));
  // The QQ share came after the copy, so this also shows that it left the pasteboard alone.
  EXPECT_EQ(UIPasteboard::generalPasteboard().string(), std::optional<std::string>(kPage));
}

TEST_F(ShareSheetTest, WeChatGetsTheLinkWithTheCachedPictureAsThumbnail) {
  // 200 by 100 is over the limit: the thumbnail is redrawn 144 by 144.
  ImageCache::sharedImageCache().storeImage(picture(200, 100), kPicture);
  // Memory is emptied after the store has been flushed, so the thumbnail expected below cannot
  // come from the memory cache.
  ImageCache::sharedImageCache().flush();
  ImageCache::sharedImageCache().clearMemory();
  open(0);
  tapItem("微信好友");
  auto sheet = open(0);
  tapItem("微信朋友圈");

  const Value sent = ServiceOutbox::records(WeChatClient::kOutbox);
  ASSERT_EQ(sent.size(), 2u);
  // The scene number is also the index: the friend share was tapped first and has scene 0, the
  // 微信朋友圈 share second and has scene 1.
  for (int scene = 0; scene < 2; ++scene) {
    SCOPED_TRACE(scene);
    const Value& record = sent[scene];
    EXPECT_EQ(record["scene"], scene);
    EXPECT_FALSE(record["bText"].get<bool>());
    EXPECT_EQ(record["message"]["title"], "审批列表");
    EXPECT_EQ(record["message"]["description"], "本周待办");
    EXPECT_EQ(record["message"]["mediaObject"], (Value{{"kind", "webpage"}, {"webpageUrl", kPage}}));
    // The record names only the thumbnail's file; the bytes are fetched from the outbox and
    // decoded to learn their pixel size.
    const auto thumb = ServiceOutbox::attachment(WeChatClient::kOutbox, record["message"]["thumbData"]["file"]);
    ASSERT_TRUE(thumb);
    const auto decoded = UIImage::imageWithData(*thumb);
    ASSERT_TRUE(decoded);
    // Both sides are 144 although the source is twice as wide as it is high, so the redrawing does
    // not keep the proportions.
    EXPECT_EQ(decoded->pixelWidth(), 144);
    EXPECT_EQ(decoded->pixelHeight(), 144);
  }
  const Value recorded = events();
  ASSERT_EQ(recorded.size(), 2u);
  // The recorded share type is one more than the scene: scene 0 goes with type 1 and scene 1 with
  // type 2.
  EXPECT_EQ(recorded[0]["event_value"], pageEvent(1));
  EXPECT_EQ(recorded[1]["event_value"], pageEvent(2));
}

TEST_F(ShareSheetTest, WithoutACachedPictureTheWeChatMessageGoesWithoutThumbnail) {
  open(0);
  tapItem("微信好友");
  const Value sent = ServiceOutbox::records(WeChatClient::kOutbox);
  ASSERT_EQ(sent.size(), 1u);
  // A missing picture does not hold the message back; it is sent with empty thumbnail data.
  EXPECT_EQ(sent[0]["message"]["thumbData"]["length"], 0);
}

// The sheet, like the screenshot panel and the tip card, says nothing of a share that cannot start:
// only WeChat's own answer brings "已分享" or "分享失败" (the shell's tip).
TEST_F(ShareSheetTest, WithoutWeChatNothingIsSentOrRecordedOrSaidAndTheSheetCloses) {
  // SetUp registered this scheme; taking it away is what makes WeChat count as not installed.
  UIApplication::sharedApplication().unregisterURLScheme(WeChatClient::kScheme);
  for (const char* item : {"微信好友", "微信朋友圈"}) {
    owner->calls.clear();
    auto sheet = open(0);
    tapItem(item);
    EXPECT_EQ(owner->calls, Calls{"cancel_share_click"});
    EXPECT_FALSE(sheetShows(sheet));
    // Settling first gives a late message the time to appear before its absence is checked.
    driver.settle();
    EXPECT_FALSE(driver.showsMessage("分享失败")) << item;
  }
  EXPECT_TRUE(ServiceOutbox::records(WeChatClient::kOutbox).empty());
  EXPECT_TRUE(events().empty());
  // Unlike the QQ item, the WeChat items open no install page.
  EXPECT_TRUE(UIApplication::sharedApplication().openedURLs().empty());
}

TEST_F(ShareSheetTest, QQGetsANewsLinkOrTheUserGetsTheInstallPage) {
  open(0);
  tapItem("QQ好友");
  const Value sent = ServiceOutbox::records(QQClient::kOutbox);
  ASSERT_EQ(sent.size(), 1u);
  // The preview goes to QQ as the picture's address, where the WeChat message carries the
  // picture's bytes.
  EXPECT_EQ(sent[0]["content"], (Value{{"kind", "news"},
                                       {"url", kPage},
                                       {"title", "审批列表"},
                                       {"description", "本周待办"},
                                       {"previewImageURL", kPicture}}));

  // From here QQ counts as not installed. The outbox and the events still hold the first share, so
  // a count of one below means the second tap added nothing.
  UIApplication::sharedApplication().unregisterURLScheme(QQClient::kScheme);
  auto sheet = open(0);
  tapItem("QQ好友");
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs(),
            std::vector<std::string>{QQClient::sharedInstance().getQQInstallUrl()});
  EXPECT_EQ(ServiceOutbox::records(QQClient::kOutbox).size(), 1u);
  EXPECT_EQ(events().size(), 1u) << "only the installed QQ's share is recorded";
  EXPECT_FALSE(sheetShows(sheet));
}

TEST_F(ShareSheetTest, TheBrowserOpensWebAddressesOnly) {
  struct Case {
    std::optional<std::string> url;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {std::string(kPage), {kPage}},
      {std::string("HTTP://app.example.test/a"), {"HTTP://app.example.test/a"}},
      {std::string("tel:10086"), {}},
      {std::string("weixin://dl/chat"), {}},
      {std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.value_or("<none>"));
    // The reset keeps openedURLs to the current case, and the delegate is then set again, as in
    // SetUp, before the sheet is shown.
    UIApplication::sharedApplication().reset();
    UIApplication::sharedApplication().setDelegate(appDelegate);
    owner->calls.clear();
    // Built by hand, because open() always sets kPage and could not leave the address out.
    auto sheet = ShareViewController::create();
    sheet->setDelegate_shareVC(owner);
    sheet->setUrl(c.url);
    sheet->setShareType(0);
    show(sheet);
    tapItem("在safari中打开");
    EXPECT_EQ(UIApplication::sharedApplication().openedURLs(), c.opened);
    // The sheet closes just the same when the address was refused.
    EXPECT_EQ(owner->calls, Calls{"cancel_share_click"});
  }
  EXPECT_TRUE(events().empty());
}

TEST_F(ShareSheetTest, FromTheRecommendScreenTheAppIconAndTheRecommendEventAreUsed) {
  owner->answers = {RecordingOwner::Op::cancel_share_click, RecordingOwner::Op::check_result};
  setImAndSignIn(true, true);
  // In this order the share types run from 1 to 4, which lets the loop below expect i + 1.
  for (const char* item : {"微信好友", "微信朋友圈", "QQ好友", "复制链接"}) {
    open(0, 0);
    tapItem(item);
  }

  const Value recorded = events();
  ASSERT_EQ(recorded.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // Entry 0 records under an event id of its own; sheets opened with entry 1 use 20000_99_05.
    EXPECT_EQ(recorded[i]["event_id"], "20000_04_01");
    EXPECT_EQ(recorded[i]["event_value"], (Value{{"share_type", i + 1}})) << "no title or address";
  }
  const Value sent = ServiceOutbox::records(WeChatClient::kOutbox);
  ASSERT_EQ(sent.size(), 2u);
  const auto thumb = ServiceOutbox::attachment(WeChatClient::kOutbox, sent[0]["message"]["thumbData"]["file"]);
  ASSERT_TRUE(thumb);
  const auto icon = UIImage::imageNamed(ShareViewController::kOtherThumb);
  ASSERT_TRUE(icon);
  EXPECT_EQ(UIImage::imageWithData(*thumb)->pixelWidth(), icon->pixelWidth()) << "a small icon goes unchanged";
  // The calls were not cleared between the taps, so the list holds four closings and one copy
  // result. The last two belong to the copy: first its result, then the closing.
  EXPECT_EQ(owner->calls.back(), "cancel_share_click");
  EXPECT_EQ(owner->calls.at(owner->calls.size() - 2), "check_result YES 复制成功");
}

TEST_F(ShareSheetTest, ADelegateLackingAnOperationIsSkippedSilently) {
  setImAndSignIn(true, true);
  // As the recommend screen: closing and the result tip only.
  owner->answers = {RecordingOwner::Op::cancel_share_click};
  // Copying is in the list as well: without check_result among the answers its tip is dropped, yet
  // the text is still copied and recorded.
  for (const char* item : {"澄帆", "调整字体", "反馈", "刷新", "复制链接"}) {
    owner->calls.clear();
    auto sheet = open(0);
    tapItem(item);
    EXPECT_EQ(owner->calls, Calls{"cancel_share_click"}) << item;
    EXPECT_FALSE(sheetShows(sheet));
  }
  ASSERT_EQ(events().size(), 1u) << "the in-app share records nothing when the delegate lacks it";
  EXPECT_EQ(events()[0]["event_value"]["share_type"], 4);
  EXPECT_EQ(UIPasteboard::generalPasteboard().string(), std::optional<std::string>(kPage)) << "copied all the same";

  // A delegate answering nothing: the sheet does not close itself.
  owner->answers.clear();
  owner->calls.clear();
  auto sheet = open(1);
  tapItem("刷新");
  // Neither the tool nor the cancel button takes the sheet down by itself; both leave that to the
  // delegate's cancel_share_click.
  driver.tap(sheet->btn_cancel());
  sandbox.runUntilIdle();
  EXPECT_TRUE(owner->calls.empty());
  EXPECT_TRUE(sheetShows(sheet));
  // The popup is removed directly, since this owner does not answer the closing call, and the next
  // sheet is presented from the same owner.
  Popup::dismissPopupViewControllerWithanimation(*owner);
  sandbox.runUntilIdle();

  // A delegate that has gone: nothing is called and nothing breaks.
  auto orphan = ShareViewController::create();
  orphan->setShareType(0);
  orphan->setUrl(std::string(kPage));
  {
    // The block ends the test's only reference to this delegate before the sheet is shown and
    // tapped.
    auto gone = std::make_shared<RecordingOwner>();
    orphan->setDelegate_shareVC(gone);
  }
  // show() still presents from the fixture's owner, so presenter and delegate are different
  // objects here.
  show(orphan);
  tapItem("刷新");
  EXPECT_TRUE(sheetShows(orphan));
}

TEST_F(ShareSheetTest, CancelCloseAndTheDimmedAreaCloseWithoutAction) {
  auto sheet = open(0);
  ASSERT_TRUE(driver.tapText("取消"));
  EXPECT_EQ(owner->calls, Calls{"cancel_share_click"});
  EXPECT_FALSE(sheetShows(sheet));

  owner->calls.clear();
  sheet = open(0);
  // The sheet is 330 high on a 667 high screen, so its top edge is at 337 and a touch at y 100
  // lands above it.
  TouchDriver::tapAt(*window, {100, 100});  // above the sheet, on the dimmed area
  sandbox.runUntilIdle();
  EXPECT_FALSE(sheetShows(sheet));
  // As the owner is not told, its sheet pointer stays set after this way of closing.
  EXPECT_TRUE(owner->calls.empty()) << "the presenter alone removes it";
  EXPECT_TRUE(events().empty());
}

TEST_F(ShareSheetTest, WithoutAnAddressCopyingReportsAFailure) {
  // No address is set, which open() would do.
  auto sheet = ShareViewController::create();
  sheet->setDelegate_shareVC(owner);
  sheet->setShareType(0);
  sheet->setShareTitle("无地址");
  show(sheet);
  tapItem("复制链接");
  EXPECT_EQ(owner->calls, (Calls{"check_result NO 复制失败", "cancel_share_click"}));
  EXPECT_FALSE(UIPasteboard::generalPasteboard().string());
  ASSERT_EQ(events().size(), 1u);
  // The attempt is recorded although the copy failed, with the address as an empty string and not
  // left out.
  EXPECT_EQ(events()[0]["event_value"], (Value{{"share_type", 4}, {"title", "无地址"}, {"url", ""}}));
}

// The limit is measured in points and applies to either side: 114 passes and 120 does not. A 60 by
// 200 picture is redrawn for its height alone, while 200 pixels at scale 2 are 100 points and
// pass.
TEST(ShareThumbnail, PicturesOverTheLimitAreRedrawnSquare) {
  struct Case {
    double width;
    double height;
    // Width and height above are in pixels; dividing them by the scale gives the points the image
    // is made with, so 300 by 100 at scale 2 becomes 150 by 50.
    CGFloat scale;
    bool unchanged;
    int pixels;
  };
  const Case cases[] = {
      {114, 114, 1, true, 114}, {120, 60, 1, false, 144}, {60, 200, 1, false, 144},
      {200, 200, 2, true, 200},  // 100 points a side at scale 2
      {300, 100, 2, false, 144},
  };
  auto sheet = ShareViewController::create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const auto image = UIImage::imageWithColor(UIColor(1, 0, 0, 1), {c.width / c.scale, c.height / c.scale}, c.scale);
    sheet->setImage(image);
    ASSERT_TRUE(sheet->image());
    // This compares pointers: a picture within the limit is kept as the same object, not as an
    // equal copy.
    EXPECT_EQ(sheet->image() == image, c.unchanged);
    EXPECT_EQ(sheet->image()->pixelWidth(), c.pixels);
    EXPECT_EQ(sheet->image()->pixelHeight(), c.unchanged ? static_cast<int>(c.height) : 144);
  }
  // Null takes the earlier picture away.
  sheet->setImage(nullptr);
  EXPECT_FALSE(sheet->image());
}

}  // namespace
