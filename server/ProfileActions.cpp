// The own profile's changes and the favourite people (recent contacts and friends).
#include <ctime>

#include "server/Actions.h"

namespace cfserver {

namespace {

constexpr std::size_t kMaxNameCharacters = 20;
constexpr std::size_t kMaxAvatarBytes = 4u << 20;
constexpr const char* kAvatarPrefix = "data:image/jpeg;base64,";

Json done(Json fields = Json::object()) { return answer(1, "", std::move(fields)); }

std::size_t utf8Characters(const std::string& text) {
  std::size_t count = 0;
  for (const unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

std::string timeText(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  localtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// "1" recent contacts, "2" friends.
std::int64_t favoriteType(ActionContext& context) {
  const std::string type = context.text("type");
  if (type != "1" && type != "2") throw BadInput("参数格式错误：type");
  return type == "1" ? 1 : 2;
}

Json edit(ActionContext& context) {
  const std::int64_t user = context.user();
  const std::string name = context.text("name");
  if (name.find_first_not_of(" \t\r\n") == std::string::npos) throw BadInput("用户姓名不能为空白");
  if (utf8Characters(name) > kMaxNameCharacters) throw BadInput("用户姓名不能超过20个字");
  const std::int64_t sex = context.integer("sex");
  if (sex < -1 || sex > 1) throw BadInput("参数格式错误：sex");
  context.db.execute("UPDATE users SET name = ?, sex = ? WHERE id = ?", {name, sex, user});

  const std::string avatar = context.optionalText("avatar");
  if (!avatar.empty()) {
    if (avatar.rfind(kAvatarPrefix, 0) != 0) throw BadInput("头像格式不正确");
    const auto jpeg = base64Decode(std::string_view(avatar).substr(std::char_traits<char>::length(kAvatarPrefix)));
    if (!jpeg || jpeg->size() < 3 || jpeg->size() > kMaxAvatarBytes ||
        static_cast<unsigned char>((*jpeg)[0]) != 0xFF || static_cast<unsigned char>((*jpeg)[1]) != 0xD8) {
      throw BadInput("头像格式不正确");
    }
    const auto last = context.db.queryOne("SELECT COALESCE(MAX(version), 0) FROM user_avatars WHERE user = ?", {user});
    const std::int64_t version = (last ? last->integer(0) : 0) + 1;
    context.db.execute("DELETE FROM user_avatars WHERE user = ?", {user});
    context.db.execute("INSERT INTO user_avatars (user, version, jpeg) VALUES (?, ?, ?)",
                       {user, version, base64Encode(*jpeg)});
    const auto row = context.db.queryOne("SELECT bmr_user_id FROM users WHERE id = ?", {user});
    context.db.execute("UPDATE users SET avatar = ? WHERE id = ?",
                       {"/avatars/" + row->text(0) + "/" + std::to_string(version) + ".jpg", user});
  }

  const auto row = context.db.queryOne("SELECT name, sex, avatar, id, bmr_user_id FROM users WHERE id = ?", {user});
  return done({{"user_info",
                {{"name", row->text(0)},
                 {"sex", row->integer(1)},
                 {"avatar", publicAddress(context.settings, row->text(2))},
                 {"id", row->text(3)},
                 {"bmr_user_id", row->text(4)}}}});
}

Json getFavoritePeople(ActionContext& context) {
  const std::int64_t user = context.user();
  const std::int64_t type = favoriteType(context);
  Json contacts = Json::array();
  for (const Row& row : context.db.query(
           "SELECT u.id, u.bmr_user_id, u.name, u.avatar, COALESCE(u.phone, ''), f.org_id, f.updated_at,"
           " COALESCE(u.im_user_id, ''), u.sex, t.name"
           " FROM favorite_people f JOIN users u ON u.id = f.favorite JOIN tenants t ON t.id = u.tenant"
           " WHERE f.user = ? AND f.type = ? ORDER BY f.updated_at DESC, f.rowid DESC",
           {user, type})) {
    const std::string phone = row.text(4);
    contacts.push_back({{"id", row.text(0)},
                        {"bmr_user_id", row.text(1)},
                        {"name", row.text(2)},
                        {"avatar", publicAddress(context.settings, row.text(3))},
                        // The client reads numbers as app-cipher text.
                        {"phone", phone.empty() ? "" : encipher(phone, context.settings.secrets.appKeyText)},
                        {"org_id", row.text(5)},
                        {"update_time", timeText(row.integer(6))},
                        {"im", {{"im_user_id", row.text(7)}}},
                        {"sex", row.integer(8)},
                        {"tenant_name", row.text(9)}});
  }
  return done({{"contacts", contacts}});
}

// The colleague named by "favorite_user_id": a person of the user's own enterprise.
std::int64_t favoritePerson(ActionContext& context, std::int64_t user) {
  const std::int64_t favorite = context.integer("favorite_user_id");
  const auto row = context.db.queryOne(
      "SELECT 1 FROM users a JOIN users b ON a.tenant = b.tenant WHERE a.id = ? AND b.id = ?", {user, favorite});
  if (!row) throw BadInput("联系人不存在");
  return favorite;
}

Json addFavoritePeople(ActionContext& context) {
  const std::int64_t user = context.user();
  const std::int64_t type = favoriteType(context);
  const std::int64_t favorite = favoritePerson(context, user);
  if (type == 2 && favorite == user) throw BadInput("不能添加自己到我的好友");
  // A person contacted again moves to the top of the recent list.
  context.db.execute(
      "INSERT INTO favorite_people (user, favorite, type, org_id, updated_at) VALUES (?, ?, ?, ?, ?)"
      " ON CONFLICT (user, favorite, type) DO UPDATE SET org_id = excluded.org_id, updated_at = excluded.updated_at",
      {user, favorite, type, context.optionalText("org_id"), context.now});
  return done();
}

Json removeFavoritePeople(ActionContext& context) {
  const std::int64_t user = context.user();
  const std::int64_t type = favoriteType(context);
  context.db.execute("DELETE FROM favorite_people WHERE user = ? AND favorite = ? AND type = ?",
                     {user, context.integer("favorite_user_id"), type});
  return done();
}

}  // namespace

void addProfileActions(ActionTable& table) {
  table["edit"] = edit;
  table["get-favorite-people"] = getFavoritePeople;
  table["add-favorite-people"] = addFavoritePeople;
  table["remove-favorite-people"] = removeFavoritePeople;
}

std::optional<std::string> storedAvatar(Database& db, const std::string& bmrUserId, std::int64_t version) {
  const auto row = db.queryOne(
      "SELECT a.jpeg FROM user_avatars a JOIN users u ON u.id = a.user WHERE u.bmr_user_id = ? AND a.version = ?",
      {bmrUserId, version});
  if (!row) return std::nullopt;
  return base64Decode(row->text(0));
}

}  // namespace cfserver
