// The language server's framing and message reading: what reaches the server whole, and the
// error answer for each kind of malformed input.
#include <gtest/gtest.h>

#include "framing.h"
#include "message.h"

namespace {

// A `piece` of 0 hands over all the bytes in one call, otherwise they go in cuts of `piece` bytes,
// the last one shorter. What a cut leaves unfinished is carried in `reader`, so one reader must
// serve the whole stream. Empty `bytes` makes no call, so the zero step is never taken.
std::vector<lsp::Frame> feed(lsp::FrameReader& reader, std::string_view bytes, std::size_t piece = 0) {
  std::vector<lsp::Frame> frames;
  if (piece == 0) piece = bytes.size();
  for (std::size_t i = 0; i < bytes.size(); i += piece)
    lsp::feedFrames(reader, bytes.substr(i, std::min(piece, bytes.size() - i)), frames);
  return frames;
}

TEST(Framing, MessagesArriveWholeHoweverTheBytesAreCut) {
  // Three spellings of a header that must all be taken: the server's own framing, a lower-case
  // name with two spaces after another header, and lines ended by LF alone.
  std::string stream =
      lsp::frameMessage("{\"a\":1}") + "Content-Type: x\r\ncontent-length:  2\r\n\r\n[]" + "Content-Length: 3\n\n{ }";
  for (std::size_t piece : {0, 1, 5}) {
    lsp::FrameReader reader;
    auto frames = feed(reader, stream, piece);
    ASSERT_EQ(frames.size(), 3u) << "piece " << piece;
    EXPECT_EQ(frames[0].body, "{\"a\":1}");
    EXPECT_EQ(frames[1].body, "[]");
    EXPECT_EQ(frames[2].body, "{ }");
    for (const auto& f : frames) EXPECT_TRUE(f.ok);
  }
}

// A bad header is answered once, its body is passed over, and the messages after it arrive:
// with a valid Content-Length by skipping the body, without one from the next Content-Length.
TEST(Framing, BadHeadersAreRefusedAndTheStreamStaysInStep) {
  struct Case {
    std::string header;
    std::string error;
  };
  // The line feed and the 1500 letters matter where no length is known: the body is then searched
  // for the next header, and its second line, itself longer than a header line may be, must not
  // raise a second error.
  std::string body =
      "{\"jsonrpc\":\"2.0\",\"id\":50,\"method\":\"m\",\n\"params\":{\"t\":\"" + std::string(1500, 'b') + "\"}}";
  std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  std::string manyHeaderLines = length;
  for (int i = 0; i < 40; ++i) manyHeaderLines += "X-H: 1\r\n";
  // The first four headers give no usable length, the last three do. In the sixth the length
  // follows the overlong line, so headers must still be read after the error.
  std::vector<Case> cases = {
      {"X-Other: 1\r\n", "without Content-Length"},
      {"Content-Length: twelve\r\n", "not a number"},
      {"Content-Length: -3\r\n", "not a number"},
      {"no colon here\r\n", "without ':'"},
      {length + "no colon here\r\n", "without ':'"},
      {"X: " + std::string(2000, 'y') + "\r\n" + length, "over 1024 bytes"},
      {manyHeaderLines, "header lines"},
  };
  for (const Case& c : cases)
    for (std::size_t piece : {0, 1, 700}) {
      lsp::FrameReader reader;
      auto frames = feed(reader, c.header + "\r\n" + body + lsp::frameMessage("{}") + lsp::frameMessage("[]"), piece);
      // One error and two bodies: a body that leaked into the header reading would add frames or
      // swallow the next message.
      ASSERT_EQ(frames.size(), 3u) << c.header.substr(0, 40) << " piece " << piece;
      EXPECT_FALSE(frames[0].ok);
      EXPECT_NE(frames[0].error.find(c.error), std::string::npos) << frames[0].error;
      EXPECT_EQ(frames[1].body, "{}");
      EXPECT_EQ(frames[2].body, "[]");
    }
}

TEST(Framing, ABodyOverTheLimitIsSkippedNotStored) {
  lsp::FrameReader reader;
  std::size_t big = lsp::maxBodySize + 10;
  std::vector<lsp::Frame> frames;
  lsp::feedFrames(reader, "Content-Length: " + std::to_string(big) + "\r\n\r\n", frames);
  std::string chunk(1 << 20, 'x');
  // Exactly `big` bytes are sent, the last chunk cut to fit: one more or less would put the next
  // header out of step.
  for (std::size_t sent = 0; sent < big;) {
    std::size_t n = std::min(chunk.size(), big - sent);
    lsp::feedFrames(reader, std::string_view(chunk).substr(0, n), frames);
    sent += n;
    // The capacity is checked, not the size, so that room reserved from the announced length would
    // fail too.
    EXPECT_LE(reader.body.capacity(), 1024u);
  }
  lsp::feedFrames(reader, lsp::frameMessage("{}"), frames);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_FALSE(frames[0].ok);
  EXPECT_NE(frames[0].error.find("over the limit"), std::string::npos);
  EXPECT_EQ(frames[1].body, "{}");
}

TEST(Message, MalformedMessagesGetTheProtocolsErrorCodes) {
  struct Case {
    std::string body;
    int code;
    nlohmann::json id;
  };
  // Well-formed JSON, refused for its depth alone. Bare, it is a parse error though `[1,2]` is an
  // invalid request: depth is judged before the message's shape.
  std::string deep = std::string(200, '[') + std::string(200, ']');
  // The id is answered only when the whole text could be read and the id is a string or a number;
  // the cut-off first case has id 1 and still gets null.
  std::vector<Case> cases = {
      {"{\"jsonrpc\":\"2.0\",\"id\":1,", lsp::parseError, nullptr},
      {"not json", lsp::parseError, nullptr},
      {"\"\xff\xfe\"", lsp::parseError, nullptr},
      {deep, lsp::parseError, nullptr},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\",\"params\":" + deep + "}", lsp::parseError, nullptr},
      {"[1,2]", lsp::invalidRequest, nullptr},
      {"{\"jsonrpc\":\"1.0\",\"id\":7,\"method\":\"m\"}", lsp::invalidRequest, 7},
      {"{\"id\":\"x\",\"method\":\"m\"}", lsp::invalidRequest, "x"},
      {"{\"jsonrpc\":\"2.0\",\"id\":{},\"method\":\"m\"}", lsp::invalidRequest, nullptr},
      {"{\"jsonrpc\":\"2.0\",\"id\":3}", lsp::invalidRequest, 3},
      {"{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":5}", lsp::invalidRequest, 4},
      {"{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"m\",\"params\":3}", lsp::invalidRequest, 5},
  };
  for (const Case& c : cases) {
    lsp::Message m = lsp::parseMessage(c.body);
    EXPECT_FALSE(m.ok) << c.body.substr(0, 60);
    EXPECT_EQ(m.errorCode, c.code) << c.body.substr(0, 60);
    EXPECT_EQ(m.id, c.id) << c.body.substr(0, 60);
  }
}

// 64 levels of arrays and objects are read, 65 are not, however the innermost one is filled.
TEST(Message, NestingStopsAtItsLimit) {
  auto nested = [](int levels, const std::string& inner) {
    int arrays = levels - 1;  // inside the message's own object
    return "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\",\"params\":" + std::string(arrays, '[') + inner +
           std::string(arrays, ']') + "}";
  };
  for (const char* inner : {"", "1", "{}", "{\"k\":2}"}) {
    std::string innermost = inner;
    // A filling object is a level of its own: 63 asked for is the message, 62 arrays and the
    // object, 64 in all, while an empty or scalar filling needs 64 asked for.
    bool container = innermost.starts_with('{');
    EXPECT_TRUE(lsp::parseMessage(nested(container ? 63 : 64, inner)).ok) << inner;
    lsp::Message deep = lsp::parseMessage(nested(container ? 64 : 65, inner));
    EXPECT_FALSE(deep.ok) << inner;
    EXPECT_EQ(deep.error, "the message nests deeper than 64 levels");
  }
}

TEST(Message, RequestsNotificationsAndResponses) {
  lsp::Message request = lsp::parseMessage(R"({"jsonrpc":"2.0","id":"a","method":"x/y","params":{"k":[1]}})");
  ASSERT_TRUE(request.ok);
  EXPECT_TRUE(request.isRequest);
  EXPECT_EQ(request.id, "a");
  EXPECT_EQ(request.method, "x/y");
  EXPECT_EQ(request.params["k"][0], 1);

  // A null `params` is accepted, unlike the 3 refused above; the absent id makes it a
  // notification.
  lsp::Message note = lsp::parseMessage(R"({"jsonrpc":"2.0","method":"n","params":null})");
  ASSERT_TRUE(note.ok);
  EXPECT_FALSE(note.isRequest);

  // With no method, it is the `result` that makes this a response; an id alone is refused above.
  lsp::Message response = lsp::parseMessage(R"({"jsonrpc":"2.0","id":9,"result":null})");
  ASSERT_TRUE(response.ok);
  EXPECT_TRUE(response.isResponse);
}

}  // namespace
