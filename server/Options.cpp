/*
 * Turns the command line into one checked Options value, or into one line of error text, and holds
 * the help text. Defaults come first, then the arguments are walked from left to right and written
 * through tables of option names and pointers into that value, so a repeated option keeps its last
 * value. Rules that involve the finished set, such as a required option or two that go together,
 * are checked only after the walk, which makes the order of options irrelevant to them. Nothing
 * here opens a file or a socket.
 */
#include "server/Options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "ChengfanPaths.h"

namespace cfserver {

// The text is written by hand, not built from the tables in parseOptions. A new option, or a
// default changed in Options, has to be changed here as well: 8790, for one, stands both in this
// text and in the struct.
std::string usage() {
  // The raw string starts right after its opening parenthesis, so the output has no blank first
  // line. It ends at the first closing parenthesis directly followed by a double quote; wording
  // added inside must not contain that pair.
  return R"(Usage: chengfan-server --data DIR [options]

The local app server of the Chengfan client: the "/api/bmr/" actions, the tenant's light-app pages and
the object-storage endpoint, with its data in one SQLite file under DIR.

Options:
  --data DIR              folder of the database, stored objects and the log (created when missing)
  --deployment FILE       the deployment file shared with the client (keys, client id, stamp, object
                          storage); default: $CHENGFAN_DEPLOYMENT, else the checkout's resources/deployment.json
  --host ADDR             address to listen on (default 127.0.0.1)
  --port N                port to listen on (default 8790; 0 picks a free port)
  --public-url URL        the address clients are told to use for this server (default from host and port)
  --pages DIR             folder of the tenant pages (default: the checkout's server/pages)
  --tls-cert FILE         serve HTTPS with this certificate chain (PEM); needs --tls-key
  --tls-key FILE          the certificate's private key (PEM)
  --seed demo             fill the demo tenant when the database has no tenant yet
  --fixed-sms-code CODE   every SMS code is CODE (4 digits; for tests); codes are always printed to the log
  --write-client-deployment FILE
                          write the client's deployment file, pointed at this server, and go on serving
  --im-port N             the IM (XMPP) server's client port; without it IM stays off for every user
  --im-host ADDR          the IM server's address (default 127.0.0.1; other than loopback needs TLS)
  --im-domain DOMAIN      the IM server's domain (user accounts are NAME@DOMAIN)
  --im-muc-domain DOMAIN  its multi-user chat service (default conference.DOMAIN)
  --im-admin JID          an administrator of the IM server (service administration commands)
  --im-admin-password-file FILE
                          the file holding that administrator's password (one line)
  --im-secret-file FILE   the key the IM passwords of the users are derived from (default DATA/im-secret,
                          made on first start, readable by the owner only)
  --workers N             HTTP worker threads (default 64)
  --read-deadline-ms N    a request's headers must arrive within N ms (default 10000), its body within
                          six times that, its first byte within half of it (after the connection is
                          made or the answer before), and an answer must be taken within N ms; a
                          slower client's connection is closed
  --connections-per-address N
                          connections one client address may hold at once (default 4096)
  --downloads-per-address N
                          stored objects one client address may be sent at once (default 64); past
                          that a download is refused with 503
  --held-mib N            memory the connections may hold for requests and answers, in MiB (default
                          256); one client address, a quarter of it; a request past either is refused
                          with 503 (signed-in users' requests and small ones have half of it more)
  --sign-in-limit N       wrong passwords or codes one client address may send in 15 minutes, and codes
                          it may ask for in an hour (default 30); past ten times N a minute for all
                          together, an address that already sent one is refused until its window ends
  --password-threads N    threads that check passwords (default: half of the processors)
  --password-wait-ms N    the longest a sign-in may be expected to wait for its password check
                          (default 5000): the checks ahead of it times the measured cost of one, over
                          the threads; past it the sign-in is refused at once with 503; one that later
                          sign-ins went ahead of (a known device's, another address's or account's
                          turn) as soon as it can no longer make it; one whose turn comes late all the
                          same, then, unchecked. A known device's sign-in goes first; the others take
                          turns by client address and by account
  --disk-reserve-mib N    free space of the data folder's disk kept for sign-in (default 512): below
                          it objects and usage reports are refused (507, and "code" -1)
  --object-mib-per-day N  object bytes one client address may store a UTC day (default 1024); all
                          addresses together, sixteen times that
  --usage-kib-per-day N   bytes of usage reports ("pv", "upload-events") one client address may have
                          stored a UTC day (default 65536); all addresses together, sixteen times that
  --keep-usage-days N     usage reports older than N days are deleted (default 90), at start and daily
  --log-max-kib N         a log on standard error that is a file is moved to FILE.1 (the one before
                          dropped) and begun anew once past N KiB (default 65536); a line is cut at
                          1 KiB
  --manual-clock          testing only: the connections' deadlines and the server's calendar run on a
                          clock that moves only by the lines "+MS" read from standard input; each move
                          is told on standard output, "clock moved to MS ms"
  --password-check-ms N   testing only: a password check counts as N ms instead of its measured cost;
                          under --manual-clock it holds its thread for N ms of that clock
  --clock-offset-days N   testing only: the server's calendar (sessions, codes, limits, budgets, the
                          age of usage reports) runs N days ahead of the system's
  --stall-before-commit ACTION
                          testing only: the transaction of ACTION waits forever before it commits, after
                          printing "stalled before commit: ACTION" (for crash tests)
  --stall-object-put N    testing only: the Nth object PUT is stored, then never answered, after printing
                          "stalled after storing: /BUCKET/KEY" (for crash tests of uploaders)
  --post-message JSON     store a message for a user, print its id and serial number (a push's
                          "sn") and exit: {"bmr_user_id", "app_code",
                          "msg_type" (text, news or oa), "msg_content", "share_type"}
  --announce NAME=JSON    publish to every client and exit; nothing after "=" withdraws it. NAME:
                          upgrade   a newer build {"version_code" (required), "version", "remark",
                                    "forced" (0 or 1), "downloadurl"}
                          launch, cfn-launch
                                    a start-up picture {"pic_url", "open_url"}
                          activity  an activity poster {"activity_id", "pic_url", "open_url",
                                    "deadline" and "active_time" (milliseconds since 1970)}
  --help                  show this text

Once listening it prints "chengfan-server listening on URL" on standard output.
)";
}

namespace {

// Writes `port` only on success, so a refused text leaves the caller's value as it was. 0 passes:
// for --port it picks a free port, for --im-port it equals the default, which leaves IM off.
bool parsePort(const std::string& text, int& port) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end pointer must reach the end of the text, or "80a" would pass as 80. from_chars reads a
  // minus sign, hence the test below zero; it takes no leading space or plus sign. An empty text
  // and one too large for an int come back as errors, and 70000 fails the last test.
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 65535) return false;
  port = value;
  return true;
}

// Keeps the code as text, so leading zeros count: "0042" passes, "42" and "00420" do not. An empty
// text fails here, so the caller asks only when a code was given.
bool fourDigits(const std::string& text) {
  if (text.size() != 4) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// On success `options` is set and `error` is empty; on failure it is the other way round. The
// first fault found ends the parse, so only one is reported at a time.
OptionsResult parseOptions(const std::vector<std::string>& arguments) {
  Options options;
  // Set before the arguments are read, so that --pages and --deployment simply overwrite these
  // values.
  options.pagesDir = std::string(CHENGFAN_SOURCE_DIR) + "/server/pages";
  // The order of preference is --deployment, then the environment variable, then the built-in
  // path. A variable that is set but empty counts as not set.
  if (const char* deployment = std::getenv("CHENGFAN_DEPLOYMENT"); deployment && *deployment) {
    options.deploymentFile = deployment;
  } else {
    options.deploymentFile = std::string(CHENGFAN_RESOURCES_DIR) + "/deployment.json";
  }
  // An option whose value is stored as given. The pointers lead into the local `options`, so the
  // table is of use only while this call runs.
  struct Valued {
    const char* name;
    std::string* target;
  };
  const Valued valued[] = {
      {"--data", &options.dataDir},
      {"--deployment", &options.deploymentFile},
      {"--host", &options.host},
      {"--public-url", &options.publicUrl},
      {"--pages", &options.pagesDir},
      {"--tls-cert", &options.tlsCert},
      {"--tls-key", &options.tlsKey},
      {"--seed", &options.seed},
      {"--fixed-sms-code", &options.fixedSmsCode},
      {"--write-client-deployment", &options.clientDeploymentOut},
      {"--stall-before-commit", &options.stallBeforeCommit},
      {"--stall-object-put", &options.stallObjectPut},
      {"--im-host", &options.imHost},
      {"--im-domain", &options.imDomain},
      {"--im-muc-domain", &options.imMucDomain},
      {"--im-admin", &options.imAdmin},
      {"--im-admin-password-file", &options.imAdminPasswordFile},
      {"--im-secret-file", &options.imSecretFile},
      {"--post-message", &options.postMessage},
      {"--announce", &options.announce},
  };
  // The index moves once more inside the body when an option takes a value. With "--data d --port
  // 0", the first round uses items 0 and 1, and the second starts at item 2.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      // Returns before the checks after the loop, so --help works without --data. The value may be
      // incomplete, and a caller has to look at `help` before using the rest. A faulty option
      // placed before --help is still reported instead.
      return {options, {}};
    }
    if (argument == "--manual-clock") {
      options.manualClock = true;
      continue;
    }
    // An option that takes a whole number; `low` is the smallest value accepted.
    struct Counted {
      const char* name;
      int* target;
      int low;
    };
    // A lower limit can exclude the default. Leaving out --password-threads keeps 0, which means
    // half of the processors, but giving 0 is refused because its limit is 1.
    const Counted countedOptions[] = {
        {"--workers", &options.workers, 1},
        {"--read-deadline-ms", &options.readDeadlineMs, 10},
        {"--sign-in-limit", &options.signInLimit, 1},
        {"--connections-per-address", &options.connectionsPerAddress, 1},
        {"--held-mib", &options.heldMiB, 1},
        {"--downloads-per-address", &options.downloadsPerAddress, 1},
        {"--password-threads", &options.passwordThreads, 1},
        {"--password-wait-ms", &options.passwordWaitMs, 1},
        {"--password-check-ms", &options.passwordCheckMs, 1},
        {"--disk-reserve-mib", &options.diskReserveMiB, 0},
        {"--object-mib-per-day", &options.objectMiBPerDay, 0},
        {"--usage-kib-per-day", &options.usageKiBPerDay, 0},
        {"--keep-usage-days", &options.keepUsageDays, 1},
        {"--log-max-kib", &options.logMaxKiB, 16},
        {"--clock-offset-days", &options.clockOffsetDays, 0},
    };
    // Stays null when the argument is no number option. It points into the table of this round and
    // must not be kept beyond it.
    const Counted* counted = nullptr;
    for (const Counted& each : countedOptions) {
      if (argument == each.name) counted = &each;
    }
    // An option missing from both tables and not one of the two ports is reported as unknown, so a
    // new one has to be entered in a table or named here.
    const bool needsValue = argument == "--port" || argument == "--im-port" || counted ||
                            std::any_of(std::begin(valued), std::end(valued), [&](const Valued& v) { return argument == v.name; });
    if (!needsValue) return {std::nullopt, "unknown option " + argument + " (see --help)"};
    if (i + 1 >= arguments.size()) return {std::nullopt, argument + " needs a value (see --help)"};
    // The next argument is taken whatever it looks like: in "--data --help" the folder is named
    // "--help" and no help is shown.
    const std::string& value = arguments[++i];
    if (argument == "--port") {
      if (!parsePort(value, options.port)) return {std::nullopt, "--port needs a number from 0 to 65535, not " + value};
      continue;
    }
    if (argument == "--im-port") {
      if (!parsePort(value, options.imPort)) return {std::nullopt, "--im-port needs a number from 0 to 65535, not " + value};
      continue;
    }
    if (counted) {
      const int low = counted->low;
      // The order matters, since std::stoi throws on text without digits or a number beyond int.
      // Seven digits at most give 9999999, which fits. For --log-max-kib, "15" is refused and "16"
      // accepted.
      if (value.empty() || value.size() > 7 || value.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(value) < low) {
        return {std::nullopt, argument + " needs a number from " + std::to_string(low) + ", not " + value};
      }
      *counted->target = std::stoi(value);
      continue;
    }
    // An empty value is stored too, and the checks below then treat the option as not given.
    for (const Valued& v : valued) {
      if (argument == v.name) *v.target = value;
    }
  }
  if (options.dataDir.empty()) return {std::nullopt, "--data DIR is required (see --help)"};
  // The number is kept as text, where empty means the option is off. At most six digits are let
  // through to std::stoi, so 1 to 999999 pass.
  if (!options.stallObjectPut.empty() &&
      (options.stallObjectPut.size() > 6 ||
       options.stallObjectPut.find_first_not_of("0123456789") != std::string::npos || std::stoi(options.stallObjectPut) < 1)) {
    return {std::nullopt, "--stall-object-put needs a number from 1, not " + options.stallObjectPut};
  }
  if (!options.seed.empty() && options.seed != "demo") return {std::nullopt, "--seed knows only \"demo\", not " + options.seed};
  if (!options.fixedSmsCode.empty() && !fourDigits(options.fixedSmsCode)) {
    return {std::nullopt, "--fixed-sms-code needs four digits, not " + options.fixedSmsCode};
  }
  // With port 0 the other IM options are stored but not checked.
  if (options.imPort != 0 && (options.imDomain.empty() || options.imAdmin.empty() || options.imAdminPasswordFile.empty())) {
    return {std::nullopt, "--im-port needs --im-domain, --im-admin and --im-admin-password-file"};
  }
  // The two tests differ only when exactly one of the files is named; both or neither pass.
  if (options.tlsCert.empty() != options.tlsKey.empty()) {
    return {std::nullopt, "--tls-cert and --tls-key go together"};
  }
  // Values that depend on others are still empty here when not given: the public URL, the chat
  // service's domain and the IM secret file.
  return {options, {}};
}

}  // namespace cfserver
