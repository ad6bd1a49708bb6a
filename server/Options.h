#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cfserver {

struct Options {
  std::string dataDir;
  std::string host = "127.0.0.1";
  int port = 8790;  // 0 picks a free port
  std::string deploymentFile;
  std::string publicUrl;  // what clients are told to reach; from host and port when empty
  std::string pagesDir;
  std::string tlsCert;
  std::string tlsKey;
  std::string seed;          // "" or "demo"
  std::string fixedSmsCode;  // "" for random codes
  std::string clientDeploymentOut;
  // The IM server the accounts and discussion groups live on; none when imPort is 0.
  std::string imHost = "127.0.0.1";
  int imPort = 0;
  std::string imDomain;
  std::string imMucDomain;  // default "conference." + imDomain
  std::string imAdmin;      // the IM server administrator's JID
  std::string imAdminPasswordFile;
  std::string imSecretFile;  // default DATA/im-secret
  std::string stallBeforeCommit;  // testing: the action whose transaction waits before COMMIT
  std::string stallObjectPut;     // testing: the number of the object PUT that is stored, then never answered
  // A message to store for a user (JSON), then exit: the demo's way to post without a client.
  std::string postMessage;
  // NAME=JSON to publish to every client, then exit (see --help).
  std::string announce;
  int workers = 64;                 // HTTP worker threads
  int readDeadlineMs = 10000;       // a request's headers must arrive within this; its body within 6x
  int connectionsPerAddress = 4096;  // connections one client address may hold at once
  int downloadsPerAddress = 64;      // stored objects one client address may be sent at once
  // MiB of memory held for requests and answers by all connections; one address, a quarter of it.
  int heldMiB = 256;
  bool manualClock = false;         // testing: the connections' deadlines move only by "+MS" lines on stdin
  // Wrong passwords or codes, and codes sent, per client address (15 minutes, an hour); past ten times
  // as many a minute for the whole server, an address that already sent one is stopped.
  int signInLimit = 30;
  // Password checks: threads (0: half of the processors); the longest a sign-in is expected to wait
  // for its check, past which it is refused at once; testing: what a check counts as (0: measured).
  int passwordThreads = 0;
  int passwordWaitMs = 5000;
  int passwordCheckMs = 0;
  // The data folder: free space kept for sign-in; what one address may store a day as objects and as
  // usage records (all addresses together, sixteen times that); the usage records' age; the log's size.
  int diskReserveMiB = 512;
  int objectMiBPerDay = 1024;
  int usageKiBPerDay = 65536;
  int keepUsageDays = 90;
  int logMaxKiB = 65536;
  int clockOffsetDays = 0;  // testing: the server's calendar runs this far ahead
  bool help = false;
};

struct OptionsResult {
  std::optional<Options> options;
  std::string error;  // one line when options is empty
};

OptionsResult parseOptions(const std::vector<std::string>& arguments);
std::string usage();

}  // namespace cfserver
