/*
 * Runs one conversation as a screen: the factory sets title, entry type and record first, because
 * viewDidLoad chooses its path from them. A group with entry type 1 takes the record handed in,
 * caches it and sends it to the app server. Other groups start from the cached record and ask the
 * server for the current one. Both routes go on to request the members' user info, the second once
 * the server has answered successfully. dicPlugin_ is the state they share: the topic header and
 * the info screen read it, while worker jobs get copies.
 */
#include "app/chat/ChatViewController.h"

#include <algorithm>

#include "app/chat/MainThreadRelease.h"
#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/NSDictionary_URLEncoding.h"
#include "app/core/ScreenRef.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/core/WebService.h"
#include "app/chatkit/EaseBaseMessageCell.h"
#include "app/chatkit/EaseMessageModel.h"
#include "app/im/ImManager.h"
#include "app/im/groups/DiscussionGroups.h"
#include "app/im/groups/MemDetailController.h"
#include "app/im/groups/ModifyGroupNameVC.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/im/IMClient.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/NSParagraphStyle.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITapGestureRecognizer.h"

namespace {

// A value that is not an object gives an empty string, so callers can pass whatever the server or
// the cache held. A missing key goes to noneNullString as a null Value instead of throwing.
std::string textOf(const Value& object, const char* key) {
  return object.is_object() ? Utility::noneNullString(object.value(key, Value())) : std::string();
}

using UIColor_HexRGB::hex;

}  // namespace

std::shared_ptr<ChatViewController> ChatViewController::initWithConversationChatter(
    const std::string& conversationChatter, int conversationType) {
  return makeScreen<ChatViewController>(conversationChatter, conversationType);
}

void ChatViewController::registerChatScreen() {
  // The setters have to run before viewDidLoad, which reads the title, the entry type and the
  // record once. The record and entry type are passed on for group chats alone; a one-to-one chat
  // keeps the defaults.
  ImManager::setChatScreenFactory([](const ImManager::ChatRequest& request) -> std::shared_ptr<UIViewController> {
    auto chat = initWithConversationChatter(request.targetId, request.chatType);
    if (!chat) return nullptr;
    chat->setIm_title(request.title);
    if (request.chatType == IMConversation::GroupChat) {
      chat->setGroupEntryType(request.groupEntryType);
      if (request.groupInfo) chat->setDicData(*request.groupInfo);
    }
    return chat;
  });
}

// Button targets, delegates and jobs need a shared or weak pointer to this screen rather than a
// raw one. The static cast holds because the object behind sharedController() is this very screen.
std::shared_ptr<ChatViewController> ChatViewController::me() {
  return std::static_pointer_cast<ChatViewController>(sharedController());
}

void ChatViewController::viewDidLoad() {
  EaseMessageViewController::viewDidLoad();
  auto self = me();
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
  view()->setBackgroundColor(hex("ebebeb"));
  tableView()->setBackgroundColor(UIColor::clearColor());
  tableView()->setBackgroundView(nullptr);
  navigationItem().setTitle(im_title_);

  auto back = UIButton::buttonWithType(UIButtonTypeCustom);
  back->setFrame(CGRectMake(0, 0, 60, 44));
  back->setExclusiveTouch(true);
  back->setImage(UIImage::imageNamed("btn_back.png"), UIControlStateNormal);
  back->setTitle("返回", UIControlStateNormal);
  back->setTitleColor(hex("249bFF"), UIControlStateNormal);
  back->titleLabel()->setFont(UIFont::systemFontOfSize(16));
  back->setImageEdgeInsets({0, -30, 0, 0});
  back->setTitleEdgeInsets({0, -22, 0, 0});
  back->addTarget(self, &ChatViewController::backVC, UIControlEventTouchUpInside);
  navigationItem().setLeftBarButtonItem(UIBarButtonItem::createWithCustomView(back));

  // The screen is its own delegate and data source, so both are handed over as weak pointers; a
  // strong one would make it own itself.
  setDelegate(std::weak_ptr<EaseMessageViewControllerDelegate>(self));
  setDataSource(std::weak_ptr<EaseMessageViewControllerDataSource>(self));

  const bool group = conversationType_ == IMConversation::GroupChat;
  auto cells = UIAppearance::forClass<EaseBaseMessageCell>();
  // Appearance values belong to the cell class, not to this screen. The name flag is therefore
  // written for both kinds of chat: if only groups set it, a one-to-one chat opened afterwards
  // would inherit the group's 0 and show names.
  cells.set("avatarSize", CGFloat(50), &EaseBaseMessageCell::setAvatarSize);
  cells.set("avatarCornerRadius", CGFloat(25), &EaseBaseMessageCell::setAvatarCornerRadius);
  cells.set("messageNameIsHidden", group ? 0L : 1L, &EaseBaseMessageCell::setMessageNameIsHidden);

  if (group) {
    auto info = UIButton::buttonWithType(UIButtonTypeCustom);
    info->setFrame(CGRectMake(0, 0, 44, 44));
    info->setImage(UIImage::imageNamed("nav_im_group"), UIControlStateNormal);
    info->setImageEdgeInsets({0, 15, 0, 0});
    info->addTarget(self, &ChatViewController::openGroupInfo, UIControlEventTouchUpInside);
    navigationItem().setRightBarButtonItem(UIBarButtonItem::createWithCustomView(info));

    imgV_watermark()->setImage(Utility::watermarkImage(Utility::getWhiteImageBySize(view()->frame().size), 16));

    if (groupEntryType_ == 1) {
      // The order matters: dicPlugin_ must be filled first, because cacheRecord,
      // configDiscussionInfo and getGroupImUser each read it. Anything but an object becomes an
      // empty object, so the steps below still run.
      Value record = dicData_.is_object() ? dicData_ : Value::object();
      record = NSDictionary_URLEncoding::removeNullProperty(record);
      dicPlugin_ = record.is_object() ? record : Value::object();
      cacheRecord();
      configDiscussionInfo();
      getGroupImUser();
    } else {
      // The cached record fills the topic card until the server answers. On a first opening there
      // is none, dicPlugin_ stays empty and topic() returns null.
      const Value cached = NSUserDefaults::standardUserDefaults().objectForKey(conversation_->conversationId());
      if (cached.is_object()) dicPlugin_ = cached;
      requestGetDiscussionGroupInfo();
    }
  }
  auto& center = NSNotificationCenter::defaultCenter();
  center.addObserver(self, &ChatViewController::reloadChatListUserInfoChanged, kNotifyImUserInfoChanged);
}

void ChatViewController::viewWillAppear(bool animated) {
  EaseMessageViewController::viewWillAppear(animated);
  // viewDidLoad runs once, but a screen pushed over this one may hide the bar, so it is shown
  // again on each appearance.
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
}

void ChatViewController::backVC() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// The key is the conversation id, the same one viewDidLoad and the server answer use. With no
// record nothing is written and an older cached one stays.
void ChatViewController::cacheRecord() {
  if (dicPlugin_) NSUserDefaults::standardUserDefaults().setObject(*dicPlugin_, conversation_->conversationId());
}

// Returns null when there is no record, when it has no topic or when the topic is not an object.
// The pointer leads into dicPlugin_, so it must not be kept across anything that replaces the
// record.
const Value* ChatViewController::topic() const {
  if (!dicPlugin_ || !dicPlugin_->is_object()) return nullptr;
  const auto it = dicPlugin_->find("topic");
  return it != dicPlugin_->end() && it->is_object() ? &*it : nullptr;
}

// One-to-one chats give 300, groups with entry type 0 give 301 and groups with any other type 302,
// so entry type 1 gives 302.
int ChatViewController::contactOpenWay() const {
  if (conversationType_ != IMConversation::GroupChat) return 300;
  return groupEntryType_ == 0 ? 301 : 302;
}

void ChatViewController::openGroupInfo() {
  auto info = std::dynamic_pointer_cast<MemDetailController>(
      UIStoryboard::storyboardWithName(MemDetailController::kStoryboard)->instantiateInitialViewController());
  // If the storyboard's first controller is missing or of another class, the cast gives null and
  // the tap does nothing.
  if (!info) return;
  info->setDiscussionId(conversation_->conversationId());
  info->setChatVC(me());
  // Without a record an empty object is passed on, which makes optionalMember null. The
  // is_object() test is needed because value() throws on other kinds.
  const Value record = dicPlugin_.value_or(Value::object());
  info->setOptionalMember(record.is_object() ? record.value("optionalMember", Value()) : Value());
  info->setDicPlugin(record);
  info->setOpenDetailWay(groupEntryType_ == 0 ? 301 : 302);
  if (auto navigation = navigationController()) navigation->pushViewController(info, true);
}

void ChatViewController::topic_click() {
  // The card's tap recogniser is attached even when the topic has no link, so an empty address has
  // to be stopped here. The header hides its arrow in the same case.
  const Value* card = topic();
  const std::string address = card ? textOf(*card, "openUrl") : std::string();
  if (address.empty()) return;
  auto page = MainViewController::create();
  page->setStartPage(Utility::makeUrl(Value(address)));
  if (auto navigation = navigationController()) navigation->pushViewController(page, true);
}

void ChatViewController::groupRenamed(const std::string& name) {
  // The title changes at once, without waiting for the request. The request carries only the name
  // and the id, with a null record and no group, whereas configDiscussionInfo sends the record and
  // group and leaves both strings empty.
  im_title_ = name;
  navigationItem().setTitle(im_title_);
  ImManager::sharedInstance().requestSetDiscussionGroupInfo(Value(), std::nullopt, im_title_,
                                                            conversation_->conversationId(), 2);
}

void ChatViewController::reloadChatListUserInfoChanged(const NSNotification&) { tableView()->reloadData(); }

void ChatViewController::configDiscussionInfo() {
  const Value record = dicPlugin_.value_or(Value::object());
  const std::string id = conversation_->conversationId();
  // The record goes to the app server even when the chat is closed before the group is read.
  DispatchQueue::global().async([record, id] {
    // The group lookup blocks, so it runs on a worker. The request goes out even when no group
    // comes back, and the job uses only its copies of the record and id.
    const auto group = ImManager::sharedInstance().getGroupServerById(id);
    ImManager::sharedInstance().requestSetDiscussionGroupInfo(record, group, "", "", 0);
  });
}

void ChatViewController::getGroupImUser() {
  const Value record = dicPlugin_.value_or(Value::object());
  const std::string id = conversation_->conversationId();
  // The job gets copies of the record and id, so the main thread may replace dicPlugin_ meanwhile.
  // The screen is wrapped by releasedOnMain because a job's captures can be destroyed on the
  // worker, while a view controller belongs to the main thread.
  DispatchQueue::global().async([self = releasedOnMain(me()), record, id] { requestGroupPeople(record, id); });
}

void ChatViewController::requestGroupPeople(const Value& record, const std::string& id) {
  Value ids = Value::array();
  // Keeps the ids unique in the order first met: a record offering a and b with a group of b and c
  // gives a, b, c.
  const auto add = [&](const std::string& imUserId) {
    if (std::find(ids.begin(), ids.end(), Value(imUserId)) == ids.end()) ids.push_back(imUserId);
  };
  const auto offered = record.is_object() ? record.find("optionalMember") : record.end();
  if (record.is_object() && offered != record.end() && offered->is_array()) {
    for (const Value& member : *offered) add(textOf(member, "imUserId"));
  }
  // When the group cannot be read, the members offered by the record are still requested.
  if (const auto group = ImManager::sharedInstance().getGroupServerById(id)) {
    for (const std::string& member : group->members) add(member);
  }
  Utility::requestImUserInfo(ids);
}

// Translates the server's snake_case keys to the local ones, for example open_url to openUrl.
// `info` must be an object; the caller checks that. A missing topic or member list leaves its key
// out, which topic() and requestGroupPeople both accept, while missing texts go through textOf.
Value ChatViewController::recordFromServer(const Value& info) {
  Value record = {{"name", textOf(info, "name")}};
  const auto topic = info.find("topic");
  if (topic != info.end() && topic->is_object()) {
    record["topic"] = {{"title", textOf(*topic, "title")},
                       {"description", textOf(*topic, "description")},
                       {"openUrl", textOf(*topic, "open_url")},
                       {"iconUrl", textOf(*topic, "icon_url")}};
  }
  const auto members = info.find("optional_member");
  if (members != info.end() && members->is_array()) {
    Value list = Value::array();
    for (const Value& member : *members) {
      // Entries that are not objects are skipped, so each entry in the local list has both keys.
      if (member.is_object()) list.push_back({{"imUserId", textOf(member, "im_user_id")}, {"groupName", textOf(member, "group_name")}});
    }
    record["optionalMember"] = list;
  }
  record["businessId"] = textOf(info, "business_id");
  record["memberFrom"] = textOf(info, "member_from");
  return record;
}

void ChatViewController::requestGetDiscussionGroupInfo() {
  Value body = {{"discussion_group_id", conversation_->conversationId()}};
  const Value userId = NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId);
  // The user id is sent only when one is stored; otherwise the key is left out rather than sent as
  // null.
  if (!userId.is_null()) body["bmr_user_id"] = userId;
  const ScreenRef<ChatViewController> screen(me());
  // The id is copied for the callback, so the cache key does not have to be read from the screen
  // later.
  const std::string id = conversation_->conversationId();
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-discussion-group-info", body, "text",
      [screen, id](const WebService::Operation& operation, const Data&) {
        if (!operation) return;
        const std::string answer = operation->responseString();
        ConsoleLog::write(answer);
        if (operation->statusCode() != 200) return;
        const Value envelope = Utility::parseHttpResponse(answer);
        // A 200 status is not enough: the body must also carry success 1 and code 1. Both default
        // to 0, so a missing key counts as failure and leaves the current record alone.
        if (envelope.value("success", 0.0) != 1.0 || envelope.value("code", 0.0) != 1.0) return;
        const auto data = envelope.find("data");
        if (data == envelope.end() || !data->is_object()) return;
        // A chat closed before the answer drops it: nothing cached, no people asked.
        const auto info = data->find("discussion_group_info");
        const bool fetched = info != data->end() && info->is_object();
        // Captures by reference, with `info` pointing into the parsed envelope, so this relies on
        // update() running the lambda before it returns. Without group info the cached record
        // stays, but the table is still reloaded and the members are still requested.
        screen.update([&](ChatViewController& shown) {
          if (fetched) {
            shown.dicPlugin_ = recordFromServer(*info);
            NSUserDefaults::standardUserDefaults().setObject(*shown.dicPlugin_, id);
          }
          shown.tableView()->reloadData();
          shown.getGroupImUser();
        });
      },
      nullptr);
}

// A topic without a title takes no room. viewForHeaderInSection uses this height as its gate,
// which is what makes its dereference of topic() valid.
CGFloat ChatViewController::heightForHeaderInSection(UITableView&, NSInteger) {
  const Value* card = topic();
  return card && !textOf(*card, "title").empty() ? kTopicHeight : 0;
}

std::shared_ptr<UIView> ChatViewController::viewForHeaderInSection(UITableView& tableView, NSInteger section) {
  if (heightForHeaderInSection(tableView, section) <= 0) return nullptr;
  const Value& card = *topic();
  const double width = UIScreen::mainScreen().bounds().size.width;
  auto header = UIView::create(CGRectMake(0, 0, width, kTopicHeight));
  header->setBackgroundColor(UIColor::whiteColor());
  header->layer().setBorderWidth(1);
  header->layer().setBorderColor(hex("dadada"));
  // The header ends up inside this screen's own table, so the handler holds the screen weakly; a
  // strong capture would form a cycle.
  header->addGestureRecognizer(UITapGestureRecognizer::create(
      [weak = std::weak_ptr<ChatViewController>(me())](UIGestureRecognizer&) {
        if (auto self = weak.lock()) self->topic_click();
      }));

  auto icon = UIImageView::create(CGRectMake(12, 12, 35, 35));
  icon->layer().setCornerRadius(5);
  icon->setClipsToBounds(true);
  UIImageView_WebCache::setImageWithURL(icon, textOf(card, "iconUrl"), UIImage::imageNamed("topic_default_icon"));
  header->addSubview(icon);

  // 57 is the icon's right edge at 47 plus a gap of 10, and 40 is kept free for the arrow. On a
  // 375 wide screen the label is 278 wide and ends at 335, while the arrow starts at 353.
  const double labelWidth = width - 57 - 40;
  NSParagraphStyle paragraph;
  paragraph.setLineSpacing(3);
  paragraph.setLineBreakMode(NSLineBreakByTruncatingTail);
  NSAttributeDictionary attributes;
  attributes.font = UIFont::systemFontOfSize(13);
  attributes.foregroundColor = hex("989898");
  attributes.paragraphStyle = paragraph;
  const std::string title = textOf(card, "title");
  const CGRect measured = NSStringDrawing::boundingRectWithSize(title, CGSizeMake(labelWidth, 1e9),
                                                                NSStringDrawingUsesLineFragmentOrigin, attributes);
  // The title is measured without a height limit and then capped at 35, and the label is centred
  // in the 60 high card. A measured 50 becomes 35 at y 12.5; a measured 18 stays 18 at y 21. The
  // label has no line limit, so this frame is what cuts a long title.
  const double height = std::min(35.0, static_cast<double>(measured.size.height));
  auto label = UILabel::create(CGRectMake(57, (kTopicHeight - height) / 2, labelWidth, height));
  label->setNumberOfLines(0);
  label->setLineBreakMode(NSLineBreakByTruncatingTail);
  label->setBackgroundColor(UIColor::clearColor());
  label->setAttributedText(NSAttributedString(title, attributes));
  header->addSubview(label);

  auto arrow = UIImageView::create(CGRectMake(width - 22, (kTopicHeight - 17) / 2, 10, 17));
  arrow->setImage(UIImage::imageNamed("topic_arrow"));
  arrow->setHidden(textOf(card, "openUrl").empty());
  header->addSubview(arrow);
  return header;
}

bool ChatViewController::didSelectAvatarMessageModel(EaseMessageViewController&, const IMessageModelPtr& model) {
  if (!model) return true;
  // The lookup key is the model's nickname, while the card opens with the userId from the record
  // found. Each early exit also returns true, so the answer is the same whether or not a card
  // opens.
  const auto record = Utility::getImUserInfoById(model->nickname);
  if (!record || !record->is_object()) return true;
  const std::string userId = textOf(*record, "userId");
  if (userId.empty()) return true;
  ImManager::sharedInstance().openContactDetail(me(), userId, contactOpenWay());
  return true;
}

std::optional<bool> ChatViewController::isEmotionMessage(EaseMessageViewController&, const IMessageModelPtr& model) {
  return model && model->extHasBigExpressionKey();
}

std::shared_ptr<EaseEmotion> ChatViewController::emotionURLForMessage(EaseMessageViewController&,
                                                                      const IMessageModelPtr& model) {
  // Reads back the em_expression_id that emotionExt writes when sending. Without a model or an ext
  // the emotion still exists, but with an empty id; the result is not null.
  const Value ext = model ? model->ext().value_or(Value::object()) : Value::object();
  return std::make_shared<EaseEmotion>("", textOf(ext, "em_expression_id"), "", "", "", EMEmotionGif);
}

std::optional<std::vector<std::shared_ptr<EaseEmotionManager>>> ChatViewController::emotions(EaseMessageViewController&) {
  return std::vector<std::shared_ptr<EaseEmotionManager>>{EaseEmotionManager::defaultEmojiGroup()};
}

std::optional<Value> ChatViewController::emotionExt(EaseMessageViewController&, const EaseEmotion& emotion) {
  return Value{{"em_expression_id", emotion.emotionId}, {"em_is_big_expression", true}};
}
