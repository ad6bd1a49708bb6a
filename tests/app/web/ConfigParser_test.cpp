/*
 * Checks how a widget configuration in XML becomes settings, plug-in names, allowed origins and a
 * start page, and what is left when the text can't be read. Most tests drive the parser directly,
 * from a string or a path, and read the outcome through its getters. The last one goes a level up:
 * it builds a bundle directory and lets a container start from it. Text that fails to parse must
 * leave a reason and empty results, even when valid elements came before the fault.
 */
#include "platform/hybrid/ConfigParser.h"
#include "ChengfanPaths.h"
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/web/CDVViewController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/hybrid/Whitelist.h"
#include "tests/support/foundation/AppSandbox.h"

namespace fs = std::filesystem;

namespace {

TEST(ConfigParserTest, ReadsPreferencesPlugInEntriesOriginsAndTheStartPage) {
  ConfigParser parser;
  // The input mixes complete entries with odd ones: a preference without a value, a parameter
  // outside a feature, elements inside a platform block and an access element without an origin.
  // Each has its counterpart in the expectations below.
  ASSERT_TRUE(parser.parseString(R"(<?xml version="1.0" encoding="UTF-8"?>
    <widget id="t" version="1.0">
      <preference name="BackupWebStorage" value="local"/>
      <preference name="ErrorUrl" value="error.html"/>
      <preference name="EnableViewportScale"/>
      <feature name="VantrelPlugin"><param name="ios-package" value="VantrelPlugin"/></feature>
      <feature name="Device">
        <param name="ios-package" value="CDVDevice"/>
        <param name="onload" value="true"/>
      </feature>
      <feature name="NetworkStatus"><param name="ios-package" value="NetworkStatus" onload="TRUE"/></feature>
      <feature name="Lazy"><param name="ios-package" value="LazyPlugin"/><param name="onload" value="false"/></feature>
      <param name="ios-package" value="StrayPlugin"/>
      <platform name="ios">
        <access origin="*.example.com"/>
        <feature name="Nested"><param name="ios-package" value="NestedPlugin"/></feature>
      </platform>
      <access origin="http://127.0.0.1:8080"/>
      <access/>
      <content src="start.html?from=config#top"/>
    </widget>)"))
      << parser.error();
  EXPECT_EQ(parser.error(), "");

  // Names are folded to lower case while values keep their text. A preference without a value
  // stays in the result as an empty string, so it can be told from an absent one.
  EXPECT_EQ(parser.settings(), (Value{{"backupwebstorage", "local"}, {"errorurl", "error.html"}, {"enableviewportscale", ""}}));
  // Keys are folded, class names are not. The feature inside the platform element counts like a
  // top-level one, and StrayPlugin is missing because its parameter belongs to no feature.
  EXPECT_EQ(parser.pluginsDict(), (std::map<std::string, std::string>{{"vantrelplugin", "VantrelPlugin"},
                                                                        {"device", "CDVDevice"},
                                                                        {"networkstatus", "NetworkStatus"},
                                                                        {"lazy", "LazyPlugin"},
                                                                        {"nested", "NestedPlugin"}}));
  // The flag is accepted as a parameter of its own (Device) or as an attribute beside the package
  // (NetworkStatus), in either letter case. Lazy says false and stays out.
  EXPECT_EQ(parser.startupPluginNames(), (std::vector<std::string>{"device", "networkstatus"}));
  EXPECT_EQ(parser.whitelistHosts(), (std::vector<std::string>{"*.example.com", "http://127.0.0.1:8080"}));
  EXPECT_EQ(parser.startPage(), "start.html?from=config#top");
}

TEST(ConfigParserTest, ShippedConfigurationMapsTheBridgeServiceAndNamesAPageOfTheBundle) {
  ConfigParser parser;
  ASSERT_TRUE(parser.parseFile(std::string(CHENGFAN_RESOURCES_DIR) + "/config.xml")) << parser.error();
  EXPECT_EQ(parser.pluginsDict().at("vantrelplugin"), "VantrelPlugin");
  ASSERT_FALSE(parser.startPage().empty());
  // The start page is joined to the directory as it stands, so a query or fragment in the shipped
  // value would become part of the file name and fail here.
  EXPECT_TRUE(fs::is_regular_file(fs::path(CHENGFAN_RESOURCES_DIR) / "www" / parser.startPage()));
  EXPECT_FALSE(parser.whitelistHosts().empty());
}

TEST(ConfigParserTest, MalformedOrMissingFileFailsWithAReasonAndKeepsNothing) {
  // Several samples hold a complete preference, parameter or access element before the fault, so
  // results stored while reading have to be dropped on failure. The last sample passes its length,
  // 16, because it contains zero bytes that would end a plain C string early.
  const std::vector<std::string> malformed = {
      "",
      "   \n",
      "not xml at all",
      R"(<widget><preference name="a" value="1"/>)",
      R"(<widget><feature name="x"><param name="ios-package" value="X"/></widget>)",
      R"(<widget><preference name="a" value="1/></widget>)",
      R"(<widget><access origin="*"/></widget)",
      std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
  };
  for (const auto& text : malformed) {
    ConfigParser parser;
    EXPECT_FALSE(parser.parseString(text)) << text;
    EXPECT_FALSE(parser.error().empty()) << text;
    EXPECT_EQ(parser.settings(), Value::object()) << text;
    EXPECT_TRUE(parser.pluginsDict().empty()) << text;
    EXPECT_TRUE(parser.startupPluginNames().empty()) << text;
    EXPECT_TRUE(parser.whitelistHosts().empty()) << text;
    EXPECT_EQ(parser.startPage(), "") << text;
  }

  ConfigParser parser;
  const std::string missing = (fs::temp_directory_path() / "cfn-no-such-dir" / "config.xml").string();
  EXPECT_FALSE(parser.parseFile(missing));
  EXPECT_NE(parser.error().find(missing), std::string::npos) << parser.error();
}

TEST(ConfigParserTest, ElementsNestedBeyondTheLimitAreRefusedAndRealDepthsRead) {
  // Wraps the inner text in the given number of elements: a depth of 2 gives two opening tags, the
  // text, then two closing tags.
  const auto nested = [](int depth, const std::string& inner) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<g>";
    xml += inner;
    for (int i = 0; i < depth; ++i) xml += "</g>";
    return xml;
  };
  const std::string preference = R"(<preference name="Deep" value="yes"/>)";
  // Both documents are well formed, so depth is the only reason to refuse them, and the exact
  // error text tells this case from a syntax error.
  for (const int depth : {4000, 100000}) {
    ConfigParser parser;
    EXPECT_FALSE(parser.parseString(nested(depth, preference))) << depth;
    EXPECT_EQ(parser.error(), "elements nested too deep");
    EXPECT_EQ(parser.settings(), Value::object());
  }
  ConfigParser parser;
  // The wrappers take kMaxNesting - 1 levels and the preference is one more, so it sits at level
  // kMaxNesting and must still be read.
  ASSERT_TRUE(parser.parseString(nested(Values::kMaxNesting - 1, preference))) << parser.error();
  EXPECT_EQ(parser.settings(), (Value{{"deep", "yes"}}));
  // Order and the feature around a parameter survive the walk.
  ASSERT_TRUE(parser.parseString(
      nested(3, R"(<feature name="A"><g><param name="ios-package" value="PA"/></g></feature>)"
                R"(<param name="ios-package" value="none"/><feature name="B">)"
                R"(<param name="onload" value="true"/></feature><content src="p.html"/>)")));
  // The package parameter lies one element below feature A and still belongs to it. The parameter
  // after A's end tag has no feature and adds nothing.
  EXPECT_EQ(parser.pluginsDict(), (std::map<std::string, std::string>{{"a", "PA"}}));
  // B has the load flag but no package, so it is listed for startup while the plug-in map has no
  // entry for it.
  EXPECT_EQ(parser.startupPluginNames(), std::vector<std::string>{"b"});
  EXPECT_EQ(parser.startPage(), "p.html");
}

// A container whose bundle has a broken or no configuration goes on without preferences or plug-ins.
TEST(ConfigParserTest, ContainerWithABrokenOrMissingConfigurationStartsEmpty) {
  // The first round has a feature that is never closed, the second writes no file at all. The cast
  // gives both list elements the same type, which a bare nullptr would not.
  for (const char* config : {R"(<widget><feature name="Echo"><param name="ios-package" value="Echo"/></widget>)",
                             static_cast<const char*>(nullptr)}) {
    AppSandbox sandbox;
    const fs::path bundle = fs::path(sandbox.home()) / "bundle";
    fs::create_directories(bundle / "www");
    fs::copy_file(fs::path(CHENGFAN_RESOURCES_DIR) / "Info.json", bundle / "Info.json");
    if (config) std::ofstream(bundle / "config.xml") << config;
    // The path has to be set before the container is created, since the container is expected to
    // be initialized as soon as create returns.
    NSBundle::setMainBundlePath(bundle.string());

    auto vc = CDVViewController::create();
    EXPECT_TRUE(vc->initialized());
    EXPECT_TRUE(vc->pluginsMap().empty());
    EXPECT_TRUE(vc->startupPluginNames().empty());
    EXPECT_EQ(vc->settings(), Value::object());
    // The broken file names Echo before its fault, so an instance here would mean that part of it
    // had been kept.
    EXPECT_EQ(vc->getCommandInstance("echo"), nullptr);
    // Without any configured origin the list refuses even the local host.
    EXPECT_FALSE(vc->whitelist().URLIsAllowed("http://127.0.0.1/"));
  }
}

}  // namespace
