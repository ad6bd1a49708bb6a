/*
 * Runs the server program to its end with given arguments and checks its exit status and what it
 * wrote to each stream. Help must succeed and name the listed options on standard output; a bad
 * command line must fail with a single line on standard error. No server stays up between runs, so
 * the cases are independent.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/localserver/LocalAppServer.h"

namespace {

TEST(Options, HelpExplainsEveryOption) {
  const auto run = LocalAppServer::runToEnd({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* option : {"--data", "--deployment", "--host", "--port", "--public-url", "--pages", "--tls-cert",
                             "--tls-key", "--seed", "--fixed-sms-code", "--write-client-deployment",
                             "--stall-before-commit", "--stall-object-put", "--im-port", "--im-host", "--im-domain", "--im-muc-domain",
                             "--im-admin", "--im-admin-password-file", "--im-secret-file", "--read-deadline-ms",
                             "--connections-per-address", "--downloads-per-address", "--manual-clock", "--help"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

TEST(Options, ABadOptionExitsNonZeroWithOneClearLine) {
  // Two cases pass a data folder that can't be created under /proc as well as an unreadable file:
  // the one line must name the file, so that file has to be reported ahead of the folder.
  const struct {
    std::vector<std::string> arguments;
    // Text the error must contain. For half of a pair it is the absent partner: `--tls-cert` alone
    // must bring up `--tls-key`.
    const char* mentions;
  } cases[] = {
      {{}, "--data"},
      {{"--data"}, "--data needs a value"},
      {{"--data", "d", "--frobnicate"}, "--frobnicate"},
      {{"--data", "d", "--port", "http"}, "--port"},
      {{"--data", "d", "--port", "70000"}, "--port"},
      {{"--data", "d", "--seed", "everything"}, "--seed"},
      {{"--data", "d", "--fixed-sms-code", "12a4"}, "--fixed-sms-code"},
      {{"--data", "d", "--tls-cert", "c.pem"}, "--tls-key"},
      {{"--data", "d", "--im-port", "xmpp"}, "--im-port"},
      {{"--data", "d", "--stall-object-put", "0"}, "--stall-object-put"},
      {{"--data", "d", "--stall-object-put", "-3"}, "--stall-object-put"},
      {{"--data", "d", "--connections-per-address", "0"}, "--connections-per-address"},
      {{"--data", "d", "--downloads-per-address", "0"}, "--downloads-per-address"},
      {{"--data", "d", "--im-port", "5222", "--im-domain", "im.test"}, "--im-admin"},
      {{"--data", "/proc/no-such/dir", "--im-port", "5222", "--im-domain", "im.test", "--im-admin", "a@im.test",
        "--im-admin-password-file", "/no/such/password"},
       "/no/such/password"},
      {{"--data", "/proc/no-such/dir", "--deployment", "/no/such/file.json"}, "/no/such/file.json"},
  };
  for (const auto& c : cases) {
    const auto run = LocalAppServer::runToEnd(c.arguments);
    EXPECT_NE(run.status, 0) << c.mentions;
    // Exactly one newline: usage text after the error, a second error or an unterminated line
    // would fail here.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

}  // namespace
