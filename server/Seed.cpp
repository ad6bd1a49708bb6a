/*
 * Fills an empty database with one demo tenant, its departments, teams, users and apps, from the
 * fixed tables at the top, inside a single transaction. Row ids flow downward: the id of one
 * insert becomes the tenant, parent or department of later rows. The demo user's password is made
 * once; the database gets its hash and the sign-in file its plain text. Later calls start from
 * that file: one replaces a password that no longer matches the stored hash with a notice, the
 * other builds the log line if the file exists.
 */
#include "server/Seed.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "server/Passwords.h"

namespace cfserver {

namespace {

const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙"};
const char* const kGivenNames[] = {"伟", "芳", "娜", "敏", "静", "磊", "洋", "艳", "勇", "军", "杰", "娟",
                                   "涛", "明", "超", "秀英", "志强", "海燕", "建华", "晓东", "丽华", "文博"};
const char* const kDepartments[] = {"总经办", "营销中心", "工程管理部", "成本合约部", "财务部", "人力资源部"};
// Teams under a department: the index of the department, then the name.
struct Team {
  // Counts from zero in kDepartments, so 1 is 营销中心 and 2 is 工程管理部. seedDemo applies it to its
  // vector of row ids, which begins in the same order, so reordering kDepartments moves the teams.
  std::size_t department;
  const char* name;
};
const Team kTeams[] = {{1, "销售一部"}, {1, "销售二部"}, {1, "策划部"}, {2, "华东项目部"}, {2, "华南项目部"}};
// A job title per department and team, in the order of the two lists above.
const char* const kPosts[] = {"总经理助理", "营销总监", "工程总监", "成本经理", "会计", "招聘专员",
                              "置业顾问", "置业顾问", "策划专员", "项目经理", "土建工程师"};

// The code is stored as app_code, names the icon under /icons and, through pageOf, picks the page.
// Changing one therefore needs a matching icon and page.
struct DemoApp {
  const char* code;
  const char* name;
  const char* category;
};
const DemoApp kApps[] = {
    {"notice", "公司公告", "办公"},   {"approval", "审批", "办公"},   {"attendance", "考勤打卡", "办公"},
    {"sales", "销售日报", "营销"},    {"customers", "客户管理", "营销"}, {"projects", "工程进度", "工程"},
    {"bridge", "原生能力演示", "工具"},  {"media", "图片与语音", "工具"},
};

// The demo apps with a page of their own; the others are lists shown by app.html.
std::string pageOf(const std::string& code) {
  if (code == "bridge" || code == "media") return "/apps/" + code + ".html";
  return "/apps/app.html?code=" + code;
}

std::string signInFile(const std::string& dataDir) {
  return (std::filesystem::path(dataDir) / "demo-sign-in.txt").string();
}

// What the file says once the user changed the password in the application.
constexpr const char* kPasswordChanged = "changed in the app (sign in with the new one, or by the SMS code in the server log)";

// Readable by the owner only from the start.
void writeSignInFile(const std::string& dataDir, const std::string& password) {
  const std::string file = signInFile(dataDir);
  // forgetChangedDemoPassword reads this layout back by looking for "password: " at the start of a
  // line, so the two must change together.
  const std::string text =
      "enterprise code: cfdemo\naccount: demo\nphone: +86 13800000000\npassword: " + password + "\n";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A short write counts as a failure too, so a cut-off password is never reported as written.
  const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + file);
}

std::string randomPassword() {
  static constexpr char kAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
  std::string password;
  // Spreads the ten digits over the alphabet in steps of three: '4' gives index 12, 'p', and '9'
  // gives index 27, '6'. The minus one keeps the terminating zero out of the range.
  for (const char digit : randomDigits(10)) password += kAlphabet[(digit - '0') * 3 % (sizeof kAlphabet - 1)];
  return password + randomDigits(2);
}

}  // namespace

bool seedDemo(Database& db, const std::string& dataDir) {
  Database::Transaction transaction(db);
  // Any tenant, demo or not, ends the call here without a commit, so existing data gets no demo
  // rows.
  if (db.queryOne("SELECT 1 FROM tenants LIMIT 1")) return false;
  db.execute(
      "INSERT INTO tenants (tenant_id, code, name, logo_url, page_code, address_enable) VALUES (?, ?, ?, ?, ?, 1)",
      {std::string("t-demo"), std::string("cfdemo"), std::string("澄帆置业（演示）"),
       std::string("/icons/logo.svg"), std::string("200100")});
  // Must be read before the next insert, which would replace the value.
  const std::int64_t tenant = db.lastInsertId();

  db.execute("INSERT INTO departments (tenant, parent, name, sort) VALUES (?, NULL, ?, 0)",
             {tenant, std::string("澄帆置业")});
  const std::int64_t root = db.lastInsertId();
  // Holds the six departments first and then the five teams, without the root. Team parents, users
  // and job titles all index it by that order.
  std::vector<std::int64_t> departments;
  for (std::size_t i = 0; i < std::size(kDepartments); ++i) {
    db.execute("INSERT INTO departments (tenant, parent, name, sort) VALUES (?, ?, ?, ?)",
               {tenant, root, std::string(kDepartments[i]), static_cast<std::int64_t>(i + 1)});
    departments.push_back(db.lastInsertId());
  }
  for (std::size_t i = 0; i < std::size(kTeams); ++i) {
    // The sort number runs on across all teams instead of restarting per department: the two under
    // 工程管理部 get 4 and 5.
    db.execute("INSERT INTO departments (tenant, parent, name, sort) VALUES (?, ?, ?, ?)",
               {tenant, departments[kTeams[i].department], std::string(kTeams[i].name), static_cast<std::int64_t>(i + 1)});
    departments.push_back(db.lastInsertId());
  }

  const std::string password = randomPassword();
  db.execute(
      "INSERT INTO users (bmr_user_id, tenant, department, name, sex, avatar, phone, erp_user_code, password_hash,"
      " im_user_id) VALUES ('u10000', ?, ?, '演示用户', 1, ?, '+8613800000000', 'demo', ?, 'im10000')",
      {tenant, departments[0], std::string("/avatars/u10000.svg"), hashPassword(password)});
  // Colleagues sign in by SMS code (printed to the log) until they set a password.
  for (int i = 1; i <= 36; ++i) {
    // Steps of 7 through 12 surnames and 5 through 22 given names repeat a pair only after 132
    // people, so these 36 names differ. The first, i = 1, takes entries 7 and 5: 赵磊.
    const std::string name = std::string(kSurnames[(i * 7) % std::size(kSurnames)]) +
                             kGivenNames[(i * 5) % std::size(kGivenNames)];
    char phone[32];
    // The number stays at eight digits, from 10000137 for i = 1 to 10004932 for i = 36, so each
    // phone is distinct and fits the buffer easily.
    std::snprintf(phone, sizeof phone, "+86139%08d", 10000000 + i * 137);
    const std::string id = "u" + std::to_string(10000 + i);
    db.execute(
        "INSERT INTO users (bmr_user_id, tenant, department, name, sex, avatar, phone, erp_user_code, im_user_id)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, tenant, departments[static_cast<std::size_t>(i) % departments.size()], name,
         static_cast<std::int64_t>(i % 2), "/avatars/" + id + ".svg", std::string(phone),
         // Every sixth colleague has no enterprise account and signs in by phone only.
         i % 6 == 0 ? SqlValue(nullptr) : SqlValue("emp" + std::to_string(1000 + i)), "im" + std::to_string(10000 + i)});
  }
  // Every colleague has a job title by department and a mail address; the demo user too.
  for (std::size_t i = 0; i < departments.size(); ++i) {
    // Titles are matched by position, so kPosts needs an entry for each of the eleven ids; a
    // department added above without one would read past its end.
    db.execute("UPDATE users SET post = ?, email = bmr_user_id || '@chengfan.example' WHERE department = ?",
               {std::string(kPosts[i]), departments[i]});
  }

  for (std::size_t i = 0; i < std::size(kApps); ++i) {
    const std::string code = kApps[i].code;
    db.execute(
        "INSERT INTO apps (tenant, app_code, name, icon, url, app_type, category, sort) VALUES (?, ?, ?, ?, ?, 0, ?, ?)",
        {tenant, code, std::string(kApps[i].name), "/icons/" + code + ".svg",
         pageOf(code), std::string(kApps[i].category), static_cast<std::int64_t>(i)});
  }

  // Written before the commit: if the file cannot be written, the exception leaves before a demo
  // user is committed whose password nobody was told.
  writeSignInFile(dataDir, password);
  transaction.commit();
  return true;
}

// Takes the password out of the sign-in file and checks it against the stored hash. On a mismatch
// the whole file is rewritten, with the notice where the password was.
void forgetChangedDemoPassword(Database& db, const std::string& dataDir) {
  const std::string file = signInFile(dataDir);
  std::ifstream in(file);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  const std::string mark = "\npassword: ";
  const auto at = content.find(mark);
  if (at == std::string::npos) return;
  const auto end = content.find('\n', at + mark.size());
  // The password runs to the end of its line, or to the end of the text if the last newline is
  // missing.
  const std::string password = content.substr(at + mark.size(), end == std::string::npos ? std::string::npos : end - at - mark.size());
  const auto demo = db.queryOne("SELECT password_hash FROM users WHERE bmr_user_id = 'u10000'");
  // The file stays as it is without a demo user, when it already holds the notice, or while its
  // password still matches. The row is tested first because its hash is read last.
  if (!demo || password == kPasswordChanged || verifyPassword(password, demo->text(0))) return;
  writeSignInFile(dataDir, kPasswordChanged);
}

std::string demoSignInText(const std::string& dataDir) {
  const std::string file = signInFile(dataDir);
  if (!std::filesystem::exists(file)) return {};
  // The password stays in the owner's file; the log only says where it is.
  return "demo sign-in: enterprise code cfdemo, account demo, phone +86 13800000000; password in " + file;
}

}  // namespace cfserver
