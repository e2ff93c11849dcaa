/*
 * Checks the two message framings of the wire layer: frames whose text follows a four-byte length,
 * and JSON lines ended by a newline. Readers and writers are held in memory, so each test fixes
 * the exact bytes. Both kinds of read give a result around an optional value: an error for bad
 * input, an empty optional when input ends between messages, otherwise the parsed value.
 */
#include <gtest/gtest.h>

#include "wire/json_line.h"
#include "wire/native_frame.h"
#include "support/streams.h"

namespace aruv {
namespace {

using testing::frame_bytes;
using testing::StringReader;

// The lowest byte comes first, so 10 becomes 0A 00 00 00. Building the prefix apart from a body
// lets a test announce a length that the bytes after it don't match.
std::string size_prefix(uint32_t n) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return out;
}

// One frame read and parsed, as the dispatch loop does; nullopt: input ended cleanly between frames.
Result<std::optional<Json>> read_frame(BufferedReader& in) {
  std::string body;
  // A bad length or short input returns here, before any parsing. Parse errors leave through the
  // same result, so callers check ok() first and has_value() second.
  ARUV_ASSIGN_OR_RETURN(bool got, read_frame_text(in, body));
  if (!got) return std::optional<Json>();
  ARUV_ASSIGN_OR_RETURN(Json value, parse_json(body));
  return std::optional<Json>(std::move(value));
}

// A JSON string value whose frame text is exactly n bytes.
std::string json_text_of_size(size_t n) { return std::string(1, '"').append(n - 2, 'x').append(1, '"'); }

TEST(ReadFrame, AcceptsTheLargestFrameAndRefusesBeyond) {
  {
    StringReader source(frame_bytes(json_text_of_size(kMaxInboundFrame)), 65536);
    BufferedReader in(source);
    auto frame = read_frame(in);
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    ASSERT_TRUE(frame->has_value());
    // The two quotes count towards the frame's size but not towards the string's, hence the 2.
    EXPECT_EQ((*frame)->get_ref<const std::string&>().size(), kMaxInboundFrame - 2);
  }
  // Zero, one past the limit and the largest 32-bit value. The expected message is the size error
  // and not the short-read one, which shows that the length is refused before a body is waited
  // for.
  for (uint32_t size : {0u, kMaxInboundFrame + 1, 0xFFFFFFFFu}) {
    StringReader source(size_prefix(size) + "{}");
    BufferedReader in(source);
    auto frame = read_frame(in);
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error().message, "Invalid Chrome native message size");
  }
}

TEST(ReadFrame, EndOfInputBetweenFramesIsCleanInsideIsAnError) {
  struct Case {
    std::string input;
    bool clean_end;
    std::string error;
  } cases[] = {
      {"", true, ""},
      {std::string("\x02\x00", 2), false, "failed to fill whole buffer"},
      {size_prefix(10) + "{}", false, "failed to fill whole buffer"},
  };
  // Input may end before a prefix starts, but not after two of its four bytes, nor after 2 of 10
  // announced body bytes.
  for (const auto& c : cases) {
    StringReader source(c.input, 1);
    BufferedReader in(source);
    auto frame = read_frame(in);
    if (c.clean_end) {
      ASSERT_TRUE(frame.ok());
      EXPECT_FALSE(frame->has_value());
    } else {
      ASSERT_FALSE(frame.ok());
      EXPECT_EQ(frame.error().message, c.error);
    }
  }
}

TEST(ReadFrame, ReadsConsecutiveFramesAndReportsParseErrorsWithPosition) {
  StringReader source(frame_bytes("{\"a\":1}  ") + frame_bytes("[1,\n2") + frame_bytes("{}"), 3);
  BufferedReader in(source);
  auto first = read_frame(in);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(dump_json(**first), "{\"a\":1}");
  auto second = read_frame(in);
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().message.find("line 2"), std::string::npos) << second.error().message;
}

TEST(EncodeFrame, WritesSortedCompactJsonAndEnforcesTheOutboundLimit) {
  auto frame = encode_frame(parse_json(R"({"b":1,"a":"\u0001\n\u00e9"})").value());
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(*frame, frame_bytes("{\"a\":\"\\u0001\\n\xC3\xA9\",\"b\":1}"));

  auto exact = encode_frame(Json(std::string(kMaxOutboundFrame - 2, 'y')));
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->size(), kMaxOutboundFrame + 4);
  // The limit covers the text with its quotes but not the prefix: limit - 2 characters just fit,
  // and one more is refused.
  auto over = encode_frame(Json(std::string(kMaxOutboundFrame - 1, 'y')));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "Command exceeds Chrome's 1 MiB frame limit");
}

TEST(EncodeFrame, ReplacesInvalidUtf8InsteadOfFailing) {
  // The literal is split because a hex escape would take the b as another digit.
  auto frame = encode_frame(Json(std::string("a\xFF" "b")));
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(frame->substr(4), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(ReadJsonLine, LimitCountsTheNewline) {
  std::string line511 = json_text_of_size(511) + "\n";  // 512 bytes
  std::string line512 = json_text_of_size(512) + "\n";  // 513 bytes
  struct Case {
    std::string input;
    bool ok;
    std::string error;
  } cases[] = {
      {line511, true, ""},
      {line512, false, "Incomplete or oversized message"},
      {"{\"a\":1}", false, "Incomplete or oversized message"},  // no final newline
      {"{\"a\":1}\r\n", true, ""},
  };
  for (const auto& c : cases) {
    StringReader source(c.input, 7);
    BufferedReader in(source);
    auto value = read_json_line(in, 512);
    EXPECT_EQ(value.ok(), c.ok) << c.input.size();
    if (!c.ok) {
      EXPECT_EQ(value.error().message, c.error);
    }
  }
}

// One buffered reader must serve all four calls, since it may already hold bytes of later lines.
// The failed read of the blank line still consumes its newline, so the next call finds a clean
// end.
TEST(ReadJsonLine, KeepsBytesAfterTheNewlineAndEndsCleanly) {
  StringReader source("{\"a\":1}\n[2]\n\n");
  BufferedReader in(source);
  EXPECT_EQ(dump_json(**read_json_line(in, 100)), "{\"a\":1}");
  EXPECT_EQ(dump_json(**read_json_line(in, 100)), "[2]");
  auto empty = read_json_line(in, 100);
  EXPECT_FALSE(empty.ok());  // a lone newline holds no value
  auto end = read_json_line(in, 100);
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());
}

TEST(WriteJsonLine, WritesCompactTextAndOneNewline) {
  testing::RecordingWriter out;
  ASSERT_TRUE(write_json_line(out, Json{{"z", 1}, {"a", Json::array({true, nullptr})}}).ok());
  EXPECT_EQ(out.data(), "{\"a\":[true,null],\"z\":1}\n");
}

}  // namespace
}  // namespace aruv
