/*
 * Looks up a person or a message on a reader connection and answers with a drawn SVG, a stored
 * JPEG or a redirect. Each function borrows the connection for a single query and builds the
 * answer after giving it back. Whatever has no row, or no usable address, ends as a 404.
 */
#include "server/TenantPages.h"

#include <algorithm>
#include <optional>

namespace cfserver {

void serveAvatar(Readers& readers, const std::string& bmrUserId, httplib::Response& out) {
  const std::optional<Row> row =
      Readers::Use(readers).db().queryOne("SELECT name, id FROM users WHERE bmr_user_id = ?", {bmrUserId});
  if (!row) {
    out.status = 404;
    return;
  }
  static const char* const kColours[] = {"#008cee", "#f5a623", "#7ed321", "#d0021b", "#9013fe", "#50e3c2"};
  const std::string name = row->text(0);
  // The last character of the name (UTF-8), escaped for XML.
  std::size_t start = name.size();
  // Steps back over continuation bytes (10xxxxxx) to the character's lead byte: for 王芳, six bytes,
  // start goes to 5, 4 and stops at 3, leaving 芳. An empty name leaves start at 0 and draws a bare
  // circle.
  while (start > 0 && (static_cast<unsigned char>(name[--start]) & 0xC0) == 0x80) {
  }
  std::string initial;
  for (const char c : name.substr(start)) {
    if (c == '<') initial += "&lt;";
    else if (c == '>') initial += "&gt;";
    else if (c == '&') initial += "&amp;";
    else initial += c;
  }
  // The colour follows the row id, so it stays the same when the person is renamed: id 8 gives 8 %
  // 6 = 2, which is #7ed321.
  out.set_content(std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"120\">") +
                      "<circle cx=\"60\" cy=\"60\" r=\"60\" fill=\"" + kColours[row->integer(1) % 6] + "\"/>" +
                      "<text x=\"60\" y=\"78\" font-size=\"52\" text-anchor=\"middle\" fill=\"#fff\" " +
                      "font-family=\"WenQuanYi Micro Hei, sans-serif\">" + initial + "</text></svg>\n",
                  "image/svg+xml");
}

void serveStoredAvatar(Readers& readers, const std::string& bmrUserId, const std::string& version,
                       httplib::Response& out) {
  const std::optional<std::string> jpeg = storedAvatar(Readers::Use(readers).db(), bmrUserId, std::stoll(version));
  if (!jpeg) {
    out.status = 404;
    return;
  }
  out.set_content(*jpeg, "image/jpeg");
}

void serveMessagePage(Readers& readers, const ServerSettings& settings, const std::string& sn, httplib::Response& out) {
  std::optional<std::string> page;
  try {
    page = messagePage(Readers::Use(readers).db(), settings, sn);
  } catch (const DatabaseError&) {
    // No message was ever stored: the tables come with the first.
  }
  // The stored address becomes a Location header, so it must be absolute http or https and hold no
  // control characters; a line break in it would end the header early.
  const bool usable = page && (page->rfind("http://", 0) == 0 || page->rfind("https://", 0) == 0) &&
                      std::none_of(page->begin(), page->end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (!usable) {
    out.status = 404;
    out.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>消息</title></head>"
                    "<body><p>消息不存在或已被删除</p></body></html>\n",
                    "text/html; charset=utf-8");
    return;
  }
  out.set_redirect(*page, 302);
}

}  // namespace cfserver
