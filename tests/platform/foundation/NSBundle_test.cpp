/*
 * Builds a small bundle in the sandbox, points the main bundle at it and checks resource lookup,
 * the info dictionary and the deployment values. Deployment values are addressed by
 * slash-separated paths, and overrides are laid over what the file gave until they are cleared.
 * The main bundle is shared by the process, so the fixture sets its path before each test, and
 * tests that change the files or the environment set it again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ChengfanPaths.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Value.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

class NSBundleTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    root = sandbox.path("tmp/Bundle");
    auto& files = NSFileManager::defaultManager();
    ASSERT_TRUE(files.createDirectoryAtPath(root + "/www/js", true));
    ASSERT_TRUE(files.createFileAtPath(root + "/Info.json", std::string(R"({"CFBundleIdentifier": "test.bundle",
        "CFBundleShortVersionString": "9.1.0"})")));
    ASSERT_TRUE(files.createFileAtPath(root + "/deployment.json", std::string(R"({
        "server": {"hosts": {"test": "test.example", "production": "app.example"}, "port": 8443},
        "im": {"app_key": "k1"}})")));
    ASSERT_TRUE(files.createFileAtPath(root + "/config.xml", std::string("<widget/>")));
    ASSERT_TRUE(files.createFileAtPath(root + "/countryArea.plist", std::string("<plist/>")));
    ASSERT_TRUE(files.createFileAtPath(root + "/www/js/bridge.js", std::string("//")));
    ASSERT_TRUE(files.createFileAtPath(root + "/LICENSE", std::string("x")));
    // This file really exists beside the bundle, so the lookups of "../outside" below fail because
    // they leave the bundle and not for want of a file.
    ASSERT_TRUE(files.createFileAtPath(sandbox.path("tmp/outside.json"), std::string("{}")));
    // Done once the files are in place. The trailing slash is deliberate: bundlePath() is expected
    // without it.
    NSBundle::setMainBundlePath(root + "/");
  }

  std::string root;
  // Bound while the fixture is constructed, before SetUp runs, so setMainBundlePath() must change
  // this same object and not put another in its place.
  NSBundle& bundle = NSBundle::mainBundle();
};

}  // namespace

TEST_F(NSBundleTest, ResourcesAreFoundByNameTypeAndSubfolderOnly) {
  EXPECT_EQ(bundle.bundlePath(), root);
  struct Case {
    const char* name;
    const char* type;
    const char* subdirectory;
    std::string expected;
  };
  // An empty expectation means not found. The type may come with or without its dot, and an empty
  // type means the name is already complete; a folder such as www counts as a resource too.
  const Case cases[] = {
      {"config", "xml", "", root + "/config.xml"},
      {"countryArea", ".plist", "", root + "/countryArea.plist"},
      {"config.xml", "", "", root + "/config.xml"},
      {"LICENSE", "", "", root + "/LICENSE"},
      {"bridge", "js", "www/js", root + "/www/js/bridge.js"},
      {"www", "", "", root + "/www"},
      {"bridge", "js", "", ""},  // no searching of sub-folders
      {"Config", "xml", "", ""},  // names are exact
      {"config", "json", "", ""},
      {"", "xml", "", ""},
      {"../outside", "json", "", ""},  // nothing outside the bundle
      {"outside", "json", "..", ""},
      {"/etc/passwd", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bundle.pathForResource(c.name, c.type, c.subdirectory), c.expected)
        << c.name << " " << c.type << " " << c.subdirectory;
  }
}

TEST_F(NSBundleTest, InfoDictionaryAndDeploymentValuesAreRead) {
  EXPECT_EQ(bundle.bundleIdentifier(), "test.bundle");
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString"), "9.1.0");
  EXPECT_TRUE(bundle.objectForInfoDictionaryKey("missing").is_null());
  EXPECT_EQ(bundle.infoDictionary().size(), 2u);

  EXPECT_EQ(bundle.deploymentString("server/hosts/test"), "test.example");
  // The port is a number in the file and comes back as text.
  EXPECT_EQ(bundle.deploymentString("server/port"), "8443");
  // These paths end at an object, at a missing key, below a number and at nothing at all; each
  // gives an empty string and not an error.
  for (const char* missing : {"server/hosts", "server/hosts/none", "server/port/deeper", "nothing", ""}) {
    EXPECT_EQ(bundle.deploymentString(missing), "") << missing;
  }
}

TEST_F(NSBundleTest, OverridesMergeOverTheDeploymentAndClearAway) {
  // The two calls add up: the host set by the first is still in force after the second, which
  // names other keys.
  bundle.overrideDeployment({{"server", {{"hosts", {{"test", "127.0.0.1:40001"}}}}}});
  bundle.overrideDeployment({{"im", nullptr}, {"oss", {{"endpoint", "http://127.0.0.1:40002"}}}});
  EXPECT_EQ(bundle.deploymentString("server/hosts/test"), "127.0.0.1:40001");
  EXPECT_EQ(bundle.deploymentString("server/hosts/production"), "app.example");  // siblings stay
  EXPECT_EQ(bundle.deploymentString("im/app_key"), "");                          // null removes
  EXPECT_EQ(bundle.deploymentString("oss/endpoint"), "http://127.0.0.1:40002");
  // Merging keeps the type of untouched values: the port is still a number in the tree.
  EXPECT_EQ(bundle.deployment()["server"]["port"], 8443);

  // Clearing brings back what a null had removed, so overrides must not alter the values read from
  // the file.
  bundle.clearDeploymentOverrides();
  EXPECT_EQ(bundle.deploymentString("server/hosts/test"), "test.example");
  EXPECT_EQ(bundle.deploymentString("im/app_key"), "k1");
  EXPECT_FALSE(bundle.deployment().contains("oss"));
}

TEST_F(NSBundleTest, TheEnvironmentNamesAnotherDeploymentFile) {
  const std::string other = sandbox.path("tmp/production.json");
  // This file has no "im" section, so the empty app_key at the end shows that it replaces the
  // bundle's own deployment and is not merged with it.
  ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(other, std::string(R"({"server": {"hosts": {"test": "other"}}})")));
  ::setenv("CHENGFAN_DEPLOYMENT", other.c_str(), 1);
  // The variable is set only around this call and the values are checked after it is gone, so the
  // choice of file has to be made here.
  NSBundle::setMainBundlePath(root);
  ::unsetenv("CHENGFAN_DEPLOYMENT");
  EXPECT_EQ(bundle.deploymentString("server/hosts/test"), "other");
  EXPECT_EQ(bundle.deploymentString("im/app_key"), "");
}

TEST_F(NSBundleTest, MissingOrDamagedFilesGiveEmptyDictionaries) {
  auto& files = NSFileManager::defaultManager();
  ASSERT_TRUE(files.createFileAtPath(root + "/Info.json", std::string("{not json")));
  ASSERT_TRUE(files.removeItemAtPath(root + "/deployment.json"));
  // Sets the same path again so that the changed files are taken up in place of what SetUp loaded.
  NSBundle::setMainBundlePath(root);
  // Damage gives an empty object, not null, so callers can look up keys without checking first.
  EXPECT_TRUE(bundle.infoDictionary().is_object());
  EXPECT_TRUE(bundle.infoDictionary().empty());
  EXPECT_EQ(bundle.bundleIdentifier(), "");
  EXPECT_TRUE(bundle.deployment().empty());
  EXPECT_EQ(bundle.deploymentString("server/hosts/test"), "");
}

// Uses a plain sandbox without the NSBundleTest fixture, which would point the main bundle at its
// own temporary folder.
TEST(NSBundleMainTest, TheMainBundleIsTheResourcesFolder) {
  AppSandbox sandbox;
  // A bundle chosen from outside has another path and other contents, so the expectations below
  // would not apply to it.
  if (std::getenv("CHENGFAN_BUNDLE")) GTEST_SKIP() << "bundle chosen by the environment";
  EXPECT_EQ(NSBundle::mainBundle().bundlePath(), CHENGFAN_RESOURCES_DIR);
  EXPECT_EQ(NSBundle::mainBundle().bundleIdentifier(), "com.chengfan.office");
  EXPECT_FALSE(NSBundle::mainBundle().deploymentString("server/hosts/test").empty());
}
