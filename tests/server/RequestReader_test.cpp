// The server's request framing: what it hands on of a request, whatever pieces the bytes came in.
#include "server/RequestReader.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace request_reader_test {

using cfserver::RequestReader;
using State = RequestReader::State;

// Heads of at most 512 bytes; bodies of 64 bytes put, 16 otherwise.
RequestReader::Limits smallLimits() {
  // The bound on a body depends on the method alone here; the target is ignored. Tests use POST
  // for the small bound and PUT for the large one.
  return {512, [](std::string_view method, std::string_view) { return method == "PUT" ? std::size_t{64} : std::size_t{16}; }};
}

// Hands `bytes` over in pieces of `step`, framing after each; the state at the end.
State feed(RequestReader& reader, std::string_view bytes, std::size_t step) {
  State state = State::Incomplete;
  // `step` must be above 0 or the loop never ends; the last piece may be shorter, as `substr`
  // stops at the end. Empty `bytes` give Incomplete without a call to the reader.
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    reader.append(bytes.substr(at, step));
    state = reader.frame();
  }
  return state;
}

TEST(RequestReader, AChunkedBodyIsUndoneAndThePipelinedRequestKeptWhateverPiecesTheyCameIn) {
  // Holds the odd forms a reader must accept: an empty line before the request, a coding name in
  // mixed case, a chunk extension, a blank after a size, a trailer. The chunks of 4 and 5 bytes
  // make "Wikipedia", so the head handed on says Content-Length: 9 and drops the coding and the
  // Expect.
  const std::string bytes =
      "\r\nPOST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\nExpect: 100-continue\r\n\r\n"
      "4;note=\"y\"\r\nWiki\r\n5 \r\npedia\r\n0\r\nX-Trailer: 1\r\n\r\n"
      "GET /b HTTP/1.1\r\nHost: x\r\n\r\n";
  // From single bytes to all at once, so that cuts fall inside line ends, sizes and data alike.
  for (std::size_t step = 1; step <= bytes.size(); ++step) {
    RequestReader reader(smallLimits());
    // With small steps, bytes of the second request still come after the first is complete.
    // `frame` must go on saying Complete for the first one until `next` is called.
    ASSERT_EQ(feed(reader, bytes, step), State::Complete) << step;
    EXPECT_EQ(reader.body(), "Wikipedia") << step;
    EXPECT_EQ(reader.head(), "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n\r\n") << step;
    reader.next();
    // Nothing is appended here: the second request has to come from the bytes already held.
    ASSERT_EQ(reader.frame(), State::Complete) << step;
    EXPECT_EQ(reader.head(), "GET /b HTTP/1.1\r\nHost: x\r\n\r\n") << "handed on as it came";
    EXPECT_TRUE(reader.body().empty());
    reader.next();
    EXPECT_FALSE(reader.started());
  }
}

TEST(RequestReader, ABodyIsCutAsSoonAsItPassesItsLimit) {
  {
    RequestReader reader(smallLimits());
    // 64 is the bound for PUT itself, so it passes; a POST of this length would be refused.
    ASSERT_EQ(feed(reader, "PUT /o HTTP/1.1\r\nHost: x\r\nContent-Length: 64\r\n\r\n", 7), State::Incomplete);
    EXPECT_EQ(feed(reader, std::string(64, 'a'), 5), State::Complete);
  }
  {
    // Refused from the head alone; what is handed on for the answer carries no length.
    RequestReader reader(smallLimits());
    // 17 is one above the bound for POST, and not a byte of the body was sent.
    EXPECT_EQ(feed(reader, "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 17\r\n\r\n", 100), State::Refused);
    EXPECT_EQ(reader.refusal(), 413);
    EXPECT_EQ(reader.head(), "POST /a HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  {
    // The chunk that would pass the limit is refused by its size line, before its data.
    RequestReader reader(smallLimits());
    // The size is hexadecimal: 10 means 16 bytes, which fills the bound exactly. The single byte
    // announced next would make 17.
    ASSERT_EQ(feed(reader, "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n", 100), State::Incomplete);
    ASSERT_EQ(feed(reader, std::string(16, 'a') + "\r\n", 100), State::Incomplete);
    EXPECT_EQ(feed(reader, "1\r\n", 100), State::Refused);
    EXPECT_EQ(reader.refusal(), 413);
  }
  {
    RequestReader reader(smallLimits());
    // Twenty hex digits are 80 bits, more than a 64-bit size holds. A size that wrapped round
    // could seem small and pass, so it must count as too large.
    EXPECT_EQ(feed(reader, "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n", 100),
              State::Refused);
    EXPECT_EQ(reader.refusal(), 413);
  }
}

TEST(RequestReader, AContinueIsAskedForOnlyWhileTheBodyIsAwaited) {
  const std::string head = "POST /a HTTP/1.1\r\nHost: x\r\nExpect: 100-Continue\r\nContent-Length: 4\r\n\r\n";
  RequestReader waiting(smallLimits());
  ASSERT_EQ(feed(waiting, head, head.size()), State::Incomplete);
  // Asking takes the request for a "continue" away, so the client is told to go on only once. The
  // Expect line is gone from the head as well.
  EXPECT_TRUE(waiting.takeContinue());
  EXPECT_FALSE(waiting.takeContinue()) << "once";
  EXPECT_EQ(waiting.head(), "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\n");

  RequestReader sent(smallLimits());
  // Two of the four body bytes are there: the client did not wait, so there is nothing to tell it.
  ASSERT_EQ(feed(sent, head + "ab", 1000), State::Incomplete);
  EXPECT_FALSE(sent.takeContinue()) << "the body has begun";

  RequestReader tooLarge(smallLimits());
  // 99 is above 16, so the request is refused and the client must not be invited to send its body.
  ASSERT_EQ(feed(tooLarge, "POST /a HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 99\r\n\r\n", 1000), State::Refused);
  EXPECT_FALSE(tooLarge.takeContinue());
}

TEST(RequestReader, HeadsThatReadersCouldTakeApartAreRefused) {
  const struct {
    const char* name;
    std::string bytes;
    int status;
    // False when the request line or a header line is itself malformed or too long; true when the
    // head could be read and the fault lies in how its body is framed or coded.
    bool headRead;
  } cases[] = {
      {"another version", "GET / HTTP/2.0\r\n\r\n", 400, false},
      {"two spaces", "GET  / HTTP/1.1\r\n\r\n", 400, false},
      {"a folded line", "GET / HTTP/1.1\r\nHost: x\r\nX-A: 1\r\n  2\r\n\r\n", 400, false},
      {"a blank before the colon", "GET / HTTP/1.1\r\nHost: x\r\nHost : x\r\n\r\n", 400, false},
      {"a control in a value", std::string("GET / HTTP/1.1\r\nHost: x\r\nX-A: a\x01z\r\n\r\n"), 400, false},
      {"a bare carriage return", "GET / HTTP/1.1\r\nHost: x\r\nX-A: a\rz\r\n\r\n", 400, false},
      {"a bare line feed", "GET / HTTP/1.1\nHost: x\r\n\r\n", 400, false},
      {"a head past its limit", "GET /" + std::string(600, 'a') + " HTTP/1.1\r\n\r\n", 431, false},
      {"a length that is no number", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: +4\r\n\r\n", 400, true},
      {"two lengths in one line", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 4, 5\r\n\r\n", 400, true},
      {"a coding in HTTP/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400, true},
      {"chunked twice", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400, true},
      {"a chunk size in no hex", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nz\r\n", 400, true},
      {"a chunk not ended by its line end", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nabc", 400, true},
      // Unpacked after the reader, a few bytes within the limit became gigabytes.
      {"a coded body", "POST / HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: 2\r\n\r\n", 415, true},
      {"a coding beside identity", "PUT / HTTP/1.1\r\nHost: x\r\nContent-Encoding: identity, br\r\nContent-Length: 2\r\n\r\n", 415, true},
      {"a coding in a header of its own",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Encoding: identity\r\nContent-Encoding: Deflate\r\nTransfer-Encoding: chunked\r\n\r\n",
       415, true},
  };
  for (const auto& c : cases) {
    RequestReader reader(smallLimits());
    // The whole text goes in as one piece, so the state returned is that of its only framing.
    EXPECT_EQ(feed(reader, c.bytes, c.bytes.size()), State::Refused) << c.name;
    EXPECT_EQ(reader.refusal(), c.status) << c.name;
    EXPECT_EQ(reader.headRead(), c.headRead) << c.name;
  }
  // The same length twice, in one line or two, is one length.
  RequestReader twice(smallLimits());
  // Equal lengths are merged, and the head handed on has a single line with a single number.
  // Different ones, as in "4, 5" above, are refused.
  EXPECT_EQ(feed(twice, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 2, 2\r\nContent-Length: 2\r\n\r\nok", 3), State::Complete);
  EXPECT_EQ(twice.head(), "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n");
  EXPECT_EQ(twice.body(), "ok");
}

TEST(RequestReader, NoCodingAndNoSecondRangeIsHandedOn) {
  // Identity is no coding; a single range is kept, several are dropped (a server may ignore them).
  const std::string bytes =
      "GET /o HTTP/1.1\r\nHost: x\r\nContent-Encoding: Identity\r\nRange: bytes=0-1\r\n\r\n"
      "GET /o HTTP/1.1\r\nHost: x\r\nRange: bytes=0-1, 4-5\r\n\r\n"
      "GET /o HTTP/1.1\r\nHost: x\r\nRange: bytes=0-1\r\nRange: bytes=4-5\r\n\r\n";
  RequestReader reader(smallLimits());
  // All three requests are in the buffer by now, but the state and head are still those of the
  // first; the loop below moves on to the two with several ranges.
  ASSERT_EQ(feed(reader, bytes, 7), State::Complete);
  EXPECT_EQ(reader.head(), "GET /o HTTP/1.1\r\nHost: x\r\nRange: bytes=0-1\r\n\r\n");
  for (int i = 0; i < 2; ++i) {
    reader.next();
    ASSERT_EQ(reader.frame(), State::Complete) << i;
    EXPECT_EQ(reader.head(), "GET /o HTTP/1.1\r\nHost: x\r\n\r\n") << i;
  }
}

TEST(RequestReader, ARequestLinePastHttplibsBoundIsRefusedBeforeItEnds) {
  // httplib answers such a line itself and keeps the connection; here it ends before the line does.
  RequestReader reader({1024, [](std::string_view, std::string_view) { return std::size_t{16}; }, 64});
  // 5 + 58 + 5 = 68 bytes without a line end, past the 64 allowed for the request line. The head's
  // bound of 1,024 is far off, so the answer is 414 and not 431.
  EXPECT_EQ(feed(reader, "GET /" + std::string(58, 'a') + " HTTP", 9), State::Refused);
  EXPECT_EQ(reader.refusal(), 414);
  EXPECT_FALSE(reader.headRead());
  RequestReader fits({1024, [](std::string_view, std::string_view) { return std::size_t{16}; }, 64});
  // 5 + 48 + 9 = 62 bytes, and 64 with the line end: the longest line that still fits.
  EXPECT_EQ(feed(fits, "GET /" + std::string(48, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 9), State::Complete);
}

TEST(RequestReader, WhatIsHeldCountsTheRoomOfItsBuffersNotTheLengthAnnounced) {
  // The body's bound is 1,048,576 bytes, just the length announced below, so the request is
  // awaited and not refused.
  RequestReader reader({16 << 10, [](std::string_view, std::string_view) { return std::size_t{1} << 20; }});
  ASSERT_EQ(feed(reader, "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n", 1000), State::Incomplete);
  // 80 KiB leaves room for the head and a first buffer, but not for the announced megabyte.
  EXPECT_LT(reader.held(), std::size_t{80} << 10) << "room for a megabyte never sent";
  // Sent as three pieces of 16 KiB and one of 12; the body is still far from whole, so all of it
  // has to be held.
  ASSERT_EQ(feed(reader, std::string(60 << 10, 'a'), 16 << 10), State::Incomplete);
  EXPECT_GE(reader.held(), std::size_t{60} << 10) << "every byte held counts, the first 64 KiB too";
}

}  // namespace request_reader_test
}  // namespace
