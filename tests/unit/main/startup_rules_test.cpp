/*
 * Checks the small parsing and environment rules that start-up depends on: arguments to a mode,
 * text to a port, text or a file to a token, and the UTF-8 and random helpers beneath them. The
 * table tests feed one input per row and compare either the value or the exact error message. Two
 * tests touch the process environment, one through EnvScope and the other by clearing its own
 * variable at both ends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "auth/token.h"
#include "endpoint/port.h"
#include "main/run_mode.h"
#include "platform/env.h"
#include "support/env_scope.h"
#include "util/utf8.h"

namespace aruv {
namespace {

// Extra arguments are tolerated after "native" or an extension origin, but "mcp" and "--version"
// must stand alone. An origin needs both slashes: with one slash it is Usage.
TEST(RunMode, ChosenFromArgumentsOnly) {
  struct Case {
    std::vector<std::string> args;
    RunMode mode;
  } cases[] = {
      {{}, RunMode::NativeHost},
      {{"native"}, RunMode::NativeHost},
      {{"native", "extra"}, RunMode::NativeHost},
      {{"chrome-extension://abcdefghijklmnop/", "--parent-window=0"}, RunMode::NativeHost},
      {{"chrome-extension://"}, RunMode::NativeHost},
      {{"chrome-extension:/"}, RunMode::Usage},
      {{"mcp"}, RunMode::McpRelay},
      {{"mcp", "extra"}, RunMode::Usage},
      {{"MCP"}, RunMode::Usage},
      {{"--version"}, RunMode::Version},
      {{"--version", "extra"}, RunMode::Usage},
      {{"Native"}, RunMode::Usage},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_run_mode(c.args), c.mode) << (c.args.empty() ? "" : c.args[0]);
}

// One leading plus and leading zeros are accepted, so "00047831" gives 47831. Text that is not a
// number, a number above 65535 and zero each have their own message; "+0" parses and is then
// refused as a port.
TEST(ParsePort, ExactMessages) {
  struct Case {
    std::string value;
    int port;  // -1 when an error is expected
    std::string error;
  } cases[] = {
      {"8080", 8080, ""},
      {"+8080", 8080, ""},
      {"65535", 65535, ""},
      {"00047831", 47831, ""},
      {"", -1, "cannot parse integer from empty string"},
      {"+", -1, "invalid digit found in string"},
      {" 80", -1, "invalid digit found in string"},
      {"-1", -1, "invalid digit found in string"},
      {"80a", -1, "invalid digit found in string"},
      {"65536", -1, "number too large to fit in target type"},
      {"99999999999999999999", -1, "number too large to fit in target type"},
      {"0", -1, "Invalid Aruv Browser port"},
      {"+0", -1, "Invalid Aruv Browser port"},
  };
  for (const auto& c : cases) {
    auto port = parse_port_text(c.value);
    if (c.port >= 0) {
      ASSERT_TRUE(port.ok()) << c.value;
      EXPECT_EQ(*port, c.port);
    } else {
      ASSERT_FALSE(port.ok()) << c.value;
      EXPECT_EQ(port.error().message, c.error) << c.value;
    }
  }
}

// The length limits of 32 to 256 bytes apply after trimming. The second row is 40 bytes, two byte
// order marks, 32 letters and a line end, and passes; 31 letters and a newline make 32 bytes and
// still fail.
TEST(InstallationToken, TrimmingAndLength) {
  const std::string t32(32, 'k');
  struct Case {
    std::string text;
    std::string token;  // empty when the length check fails
  } cases[] = {
      {t32, t32},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" + t32 + "\r\n", t32},
      {" \t\xE3\x80\x80" + t32 + "\xC2\xA0", t32},  // ideographic and no-break spaces
      {std::string(31, 'k') + "\n", ""},
      {std::string(256, 'k'), std::string(256, 'k')},
      {std::string(257, 'k'), ""},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    auto token = token_from_text(c.text);
    if (c.token.empty()) {
      ASSERT_FALSE(token.ok());
      EXPECT_EQ(token.error().message, "Invalid Aruv Browser token length");
    } else {
      ASSERT_TRUE(token.ok()) << token.error().message;
      EXPECT_EQ(token->bytes, c.token);
    }
  }
}

TEST(InstallationToken, FileThatIsNotUtf8) {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path() / ("aruv-token-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(base / "AruvBrowser");
  // The 40 letters alone would pass the length check, so the failure must come from the last two
  // bytes, which never occur in UTF-8. The unnamed stream closes at the end of the statement, so
  // the data is on disk before the read.
  std::ofstream(base / "AruvBrowser" / "agent.token", std::ios::binary) << std::string(40, 'k') << "\xFF\xFE";
  EnvScope env;
  // Cleared so that a token inherited from the environment cannot stand in for the file.
  env.set("ARUV_BROWSER_TOKEN", std::nullopt);
  env.set("LOCALAPPDATA", base.string());
  auto token = read_installation_token();
  // Removed before the assertions, because a failing ASSERT returns from the test at once and
  // would leave the folder behind.
  fs::remove_all(base);
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error().message,
            "Cannot read Aruv Browser installation token. Run the installer. stream did not contain valid UTF-8");
}

TEST(EnvVar, UnsetSetAndInvalidUnicode) {
  platform::set_env_var("ARUV_TEST_VARIABLE", std::nullopt);
  auto unset = platform::env_var("ARUV_TEST_VARIABLE");
  // An unset variable is a success holding no value, not an error, so the result has two layers to
  // check.
  ASSERT_TRUE(unset.ok());
  EXPECT_FALSE(unset->has_value());

  platform::set_env_var("ARUV_TEST_VARIABLE", "+8080 \xC3\xA9");
  auto set = platform::env_var("ARUV_TEST_VARIABLE");
  ASSERT_TRUE(set.ok() && set->has_value());
  EXPECT_EQ(**set, "+8080 \xC3\xA9");
  platform::set_env_var("ARUV_TEST_VARIABLE", std::nullopt);
}

TEST(RandomHex, SixtyFourLowercaseDigitsThatDiffer) {
  auto a = random_hex(), b = random_hex();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

TEST(Utf8, QuoteEscapedShowsInvalidBytes) {
  // The stray byte becomes the four characters \xFF and the quote and backslash gain a backslash,
  // while the valid two-byte letter passes unchanged.
  EXPECT_EQ(quote_escaped("ab\xFF\"\\\xC3\xA9"), "\"ab\\xFF\\\"\\\\\xC3\xA9\"");
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
  // Offset 3 falls inside the three-byte character that starts at 2, so the cut moves back to 2.
  EXPECT_EQ(utf8_floor("ab\xE2\x80\xA6", 3), 2u);
}

}  // namespace
}  // namespace aruv
