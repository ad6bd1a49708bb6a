/*
 * Feeds command lines one after another to Sandbox::configureFromArguments and checks the home
 * folder each leaves behind. That setting is process-wide, so the order of the cases matters: the
 * third expects the home set by the second.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/Sandbox.h"
#include "tests/support/foundation/AppSandbox.h"

namespace fs = std::filesystem;

TEST(SandboxTest, HomeComesFromTheCommandLineInBothSpellings) {
  AppSandbox sandbox;
  struct Case {
    std::vector<std::string> args;
    std::string expectedHome;
  };
  // The slash after "b/c/" is dropped from the home.
  const Case cases[] = {
      {{"chengfan", "--home", sandbox.path("a")}, sandbox.path("a")},
      {{"chengfan", "--verbose", "--home=" + sandbox.path("b/c/")}, sandbox.path("b/c")},
      {{"chengfan", "--home"}, sandbox.path("b/c")},  // no folder given: unchanged
  };
  for (const auto& c : cases) {
    std::vector<char*> argv;
    // The pointers borrow from c.args, which outlives the call.
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    Sandbox::configureFromArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(Sandbox::home(), c.expectedHome);
    EXPECT_TRUE(fs::is_directory(c.expectedHome + "/Library/Preferences"));
  }
  EXPECT_EQ(Sandbox::caches(), sandbox.path("b/c/Library/Caches"));
  EXPECT_EQ(NSTemporaryDirectory(), sandbox.path("b/c/tmp/"));
  EXPECT_EQ(NSHomeDirectory(), sandbox.path("b/c"));
}
