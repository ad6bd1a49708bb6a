/*
 * Turns XML text into settings, a plug-in map, a start-up list, origins and a start page.
 * parseFile reads the whole file and hands its text to parseString, which walks the elements depth
 * first and collects into locals. The locals replace the members only at the end, so a failed
 * parse changes just the error text and the results of an earlier parse stay readable.
 */
#include "platform/hybrid/ConfigParser.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

namespace {

// The unsigned char parameter keeps bytes above 0x7f from reaching tolower as negative values,
// which would be undefined.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

ConfigParser::ConfigParser() : settings_(std::make_unique<Value>(Value::object())) {}
// unique_ptr needs the complete Value to delete it, and the header includes only ValueFwd.h.
ConfigParser::~ConfigParser() = default;

const Value& ConfigParser::settings() const { return *settings_; }

bool ConfigParser::parseFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error_ = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return parseString(text.str());
}

bool ConfigParser::parseString(const std::string& xml) {
  pugi::xml_document doc;
  const auto result = doc.load_string(xml.c_str());
  if (!result) {
    error_ = result.description();
    return false;
  }
  Value settings = Value::object();
  std::map<std::string, std::string> plugins;
  std::vector<std::string> startup;
  std::vector<std::string> origins;
  std::string startPage;

  // Elements count wherever they stand; a parameter belongs to the feature around it. The walk keeps
  // its own stack (the next node at each level with the feature around it), so a hostile depth
  // cannot exhaust the thread's; a file nested deeper than any real one is refused.
  std::vector<std::pair<pugi::xml_node, std::string>> levels;
  levels.emplace_back(doc.first_child(), std::string());
  while (!levels.empty()) {
    const pugi::xml_node node = levels.back().first;
    if (!node) {
      levels.pop_back();
      continue;
    }
    // Step this level on before going into the children, so the walk resumes at the sibling once
    // their level is popped. Otherwise the same node would come up again without end.
    levels.back().first = node.next_sibling();
    if (node.type() != pugi::node_element) continue;
    const std::string feature = levels.back().second;
    const std::string name = node.name();
    // Children get inner, while siblings keep feature. For a feature "Cam" around a param
    // "ios-package" with value "CamPlugin", inner becomes "cam" and plugins maps "cam" to
    // "CamPlugin".
    std::string inner = feature;
    if (name == "preference") {
      settings[lower(node.attribute("name").value())] = node.attribute("value").value();
    } else if (name == "feature") {
      inner = lower(node.attribute("name").value());
    } else if (name == "param" && !feature.empty()) {
      const std::string paramName = node.attribute("name").value();
      const std::string value = node.attribute("value").value();
      if (paramName == "ios-package") plugins[feature] = value;
      const bool onload =
          (paramName == "onload" && value == "true") || lower(node.attribute("onload").value()) == "true";
      // Several params of one feature can ask for onload; the search keeps its name in the list
      // once, at the place of the first request.
      if (onload && std::find(startup.begin(), startup.end(), feature) == startup.end())
        startup.push_back(feature);
    } else if (name == "access") {
      if (auto origin = node.attribute("origin")) origins.emplace_back(origin.value());
    } else if (name == "content") {
      if (auto src = node.attribute("src")) startPage = src.value();
    }
    if (node.first_child()) {
      if (levels.size() >= static_cast<std::size_t>(Values::kMaxNesting)) {
        error_ = "elements nested too deep";
        return false;
      }
      levels.emplace_back(node.first_child(), std::move(inner));
    }
  }

  *settings_ = std::move(settings);
  plugins_ = std::move(plugins);
  startup_ = std::move(startup);
  origins_ = std::move(origins);
  startPage_ = std::move(startPage);
  error_.clear();
  return true;
}
