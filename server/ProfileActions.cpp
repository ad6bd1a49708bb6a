// The own profile's changes: name, sex and avatar.
#include "server/Actions.h"

#include <cstdlib>
#include <optional>
#include <utility>

namespace cfserver {

namespace {

constexpr std::size_t kMaxNameCharacters = 20;
constexpr std::size_t kMaxAvatarBytes = 4u << 20;
constexpr const char* kAvatarPrefix = "data:image/jpeg;base64,";
// The client draws an avatar at most full screen, and no screen it runs on is longer than 2,436
// pixels (a 5.8-inch phone at three pixels a point). A few hundred kilobytes of JPEG can declare
// 10,000 × 10,000 pixels, which every list showing that colleague would decode.
constexpr unsigned kMaxAvatarSide = 2436;

// The width and height a JPEG's first frame header declares; nothing when none comes before the
// scan (no picture a decoder would show) or it declares a side of 0.
std::optional<std::pair<unsigned, unsigned>> jpegSize(const std::string& jpeg) {
  const auto byte = [&jpeg](std::size_t at) { return static_cast<unsigned char>(jpeg[at]); };
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (byte(at) != 0xFF) return std::nullopt;
    const unsigned marker = byte(at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
      at += 2;
      continue;
    }
    const std::size_t length = (byte(at + 2) << 8) | byte(at + 3);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > jpeg.size() || length < 7) return std::nullopt;
      const unsigned height = (byte(at + 5) << 8) | byte(at + 6), width = (byte(at + 7) << 8) | byte(at + 8);
      if (width == 0 || height == 0) return std::nullopt;
      return std::pair{width, height};
    }
    if (marker == 0xDA || length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

Json edit(ActionContext& context) {
  const std::int64_t user = context.user();
  const std::string name = context.text("name");
  if (name.find_first_not_of(" \t\r\n") == std::string::npos) throw BadInput("用户姓名不能为空白");
  if (utf16Length(name) > kMaxNameCharacters) throw BadInput("用户姓名不能超过20个字");
  const std::int64_t sex = context.integer("sex");
  if (sex < -1 || sex > 1) throw BadInput("参数格式错误：sex");
  const auto before = context.db.queryOne("SELECT name, avatar, bmr_user_id FROM users WHERE id = ?", {user});
  context.db.execute("UPDATE users SET name = ?, sex = ? WHERE id = ?", {name, sex, user});
  if (before && before->text(0) != name) {
    // The drawn avatar shows the name, and clients cache pictures by address: a new name gets a
    // new address, or everyone keeps seeing the old character.
    const std::string drawn = "/avatars/" + before->text(2) + ".svg";
    const std::string stored = before->text(1);
    if (stored.rfind(drawn, 0) == 0) {
      const std::string kVersion = "?v=";
      std::int64_t version = 0;
      if (stored.size() > drawn.size() && stored.compare(drawn.size(), kVersion.size(), kVersion) == 0) {
        version = std::atoll(stored.c_str() + drawn.size() + kVersion.size());
      }
      context.db.execute("UPDATE users SET avatar = ? WHERE id = ?",
                         {drawn + kVersion + std::to_string(version + 1), user});
    }
  }

  const std::string avatar = context.optionalText("avatar");
  if (!avatar.empty()) {
    if (avatar.rfind(kAvatarPrefix, 0) != 0) throw BadInput("头像格式不正确");
    const auto jpeg = base64Decode(std::string_view(avatar).substr(std::char_traits<char>::length(kAvatarPrefix)));
    if (!jpeg || jpeg->size() < 3 || jpeg->size() > kMaxAvatarBytes ||
        static_cast<unsigned char>((*jpeg)[0]) != 0xFF || static_cast<unsigned char>((*jpeg)[1]) != 0xD8) {
      throw BadInput("头像格式不正确");
    }
    const auto size = jpegSize(*jpeg);
    if (!size) throw BadInput("头像格式不正确");
    if (size->first > kMaxAvatarSide || size->second > kMaxAvatarSide) throw BadInput("头像图片尺寸过大");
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

}  // namespace

void addProfileActions(ActionTable& table) {
  table["edit"] = edit;
}

std::optional<std::string> storedAvatar(Database& db, const std::string& bmrUserId, std::int64_t version) {
  const auto row = db.queryOne(
      "SELECT a.jpeg FROM user_avatars a JOIN users u ON u.id = a.user WHERE u.bmr_user_id = ? AND a.version = ?",
      {bmrUserId, version});
  if (!row) return std::nullopt;
  return base64Decode(row->text(0));
}

}  // namespace cfserver
