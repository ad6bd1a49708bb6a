#pragma once

// The front's connection, shared by the files that make up the front (Front.cpp, FrontExchange.cpp, FrontMemory.cpp).
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "server/Front.h"

namespace cfserver {

namespace front_detail {

// The file sendFile hands to the answer being written, until its stand-in reaches the stream.
struct FileBody {
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The Connection whose request the calling worker serves, and the file sendFile hands to its answer.
extern thread_local void* serving;
extern thread_local FileBody pendingFile;

struct Peer {
  std::string address;
  int port = 0;
};

}  // namespace front_detail

struct Front::Connection {
  Connection(Front& front, int fd, front_detail::Peer peer, front_detail::Peer local, const RequestReader::Limits& limits)
      : front(&front), fd(fd), peer(std::move(peer)), local(std::move(local)), reader(limits) {}
  Front* const front;
  const int fd;
  const front_detail::Peer peer;
  const front_detail::Peer local;
  SSL* ssl = nullptr;
  bool handshaken = false;
  bool tlsWantsWrite = false;
  // Written by the worker that holds the connection, read by the sweeper: the time first.
  std::atomic<Phase> phase{Phase::Idle};
  std::atomic<std::int64_t> since{0};
  bool shut = false;  // under the registry's lock
  std::list<Connection*>::iterator entry;
  AddressShare* share = nullptr;  // its address's, in perAddress_
  RequestReader reader;
  std::size_t counted = 0;  // of the memory it holds, in held_ and its address's share
  bool admitted = false;    // the request under way was let through Settings::admit
  bool signedIn = false;    // and came with a live session
  bool large = false;       // and has a body past Settings::smallBody
  bool download = false;    // its answer sends a file, counted in its address's downloads
  bool kernelHeld = false;  // an answer not yet taken whole: the socket's send buffer is full
  int sendBuffer = 0;       // the kernel's, as it reports it
  std::size_t drained = 0;  // bytes read and dropped after a refusal
  std::string out;          // the answer, as far as it is not yet written
  std::size_t sent = 0;
  front_detail::FileBody file;            // the answer's part still to be read from a file, after `out`
  bool closeAfter = false;
  std::shared_ptr<Parked> parked;  // while its request waits
  std::shared_ptr<void> carried;   // to the request's next serving
};

}  // namespace cfserver
