/*
 * Hashes, classifies and rewrites short texts. The rewriting functions run ordered tables of
 * replacements over the text, each pair working on the result of the one before it. The order
 * within a table is therefore part of its meaning, and descapeString walks the escaping tables
 * backwards.
 */
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <utility>

#include "app/core/NSString_VTCategory.h"
#include "app/core/NSString_Vantrel.h"
#include "app/core/Utility.h"

namespace {

using Replacement = std::pair<const char*, const char*>;

// Goes on behind the inserted text, so a replacement that contains the searched text, such as "&"
// to "&amp;", is not replaced again without end. The searched text must not be empty, since an
// empty one is found at every position.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

template <std::size_t N>
std::string replaceInOrder(std::string text, const std::array<Replacement, N>& replacements) {
  for (const auto& [from, to] : replacements) text = replaceAll(std::move(text), from, to);
  return text;
}

// "&" has to stay first: after "<" had become "&lt;", it would turn that into "&amp;lt;".
constexpr std::array<Replacement, 5> kEntities{{
    {"&", "&amp;"}, {"'", "&apos;"}, {"\"", "&quot;"}, {"<", "&lt;"}, {">", "&gt;"}}};
// "[" has to stay first, because the other two insert brackets: "[%]" would become "[[]%]".
constexpr std::array<Replacement, 3> kLikeWildcards{{{"[", "[[]"}, {"%", "[%]"}, {"_", "[_]"}}};

}  // namespace

// A missing text is hashed like an empty one.
std::string Utility::MD5(const std::optional<std::string>& text) { return NSString_Vantrel::MD5(text.value_or("")); }

// Expects the extension without its dot: "PDF" is accepted, ".pdf" is not.
bool Utility::supported(const std::string& extension) {
  static constexpr const char* kTypes[] = {"doc", "xls", "ppt",  "txt", "jpg", "bmp", "docx", "xlsx",
                                           "pptx", "png", "jpeg", "pdf", "gif", "zip", "rar"};
  std::string lower = extension;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::any_of(std::begin(kTypes), std::end(kTypes), [&](const char* type) { return lower == type; });
}

// The comparison is exact, and any other state gives no text.
std::optional<std::string> Utility::getDocStateCHNString(const std::string& state) {
  if (state == "normal") return "正常";
  if (state == "checkout") return "签出";
  return std::nullopt;
}

std::string Utility::normalizaSuggestionCharacters(const std::string& text) {
  static constexpr std::array<Replacement, 9> kFullWidth{{{"<", "《"},
                                                          {">", "》"},
                                                          {",", "，"},
                                                          {"@", "＠"},
                                                          {"&", "＆"},
                                                          {"{", "｛"},
                                                          {"}", "｝"},
                                                          {"\"", "“"},
                                                          {"'", "‘"}}};
  return NSString_VTCategory::trimmingWhitespaceAndNewlines(replaceInOrder(text, kFullWidth));
}

std::string Utility::escapeStringForProcessSearch(const std::string& text) { return replaceInOrder(text, kEntities); }

std::string Utility::escapeString(const std::string& text) {
  // The entities contain none of the wildcard characters, so the second pass leaves them alone:
  // "a_<b" becomes "a[_]&lt;b".
  return replaceInOrder(replaceInOrder(text, kEntities), kLikeWildcards);
}

std::string Utility::descapeString(const std::string& text) {
  // Undone in the reverse order of escaping: "&amp;" last, so an escaped "&lt;" comes back as the
  // text "&lt;" and not as "<".
  std::string result = text;
  // The escaped form of "[_]" is "[[][_]]". Undoing "_" first gives "[[]_]", and undoing "[" last
  // gives "[_]" again.
  for (auto it = kLikeWildcards.rbegin(); it != kLikeWildcards.rend(); ++it) result = replaceAll(result, it->second, it->first);
  for (auto it = kEntities.rbegin(); it != kEntities.rend(); ++it) result = replaceAll(result, it->second, it->first);
  return result;
}
