/*
 * Checks how an installation token is read and which texts are accepted as one, and that
 * random_hex gives fresh hexadecimal text. The trimming cases call token_from_text directly. The
 * file cases build a private folder under the temporary directory, point LOCALAPPDATA at it, clear
 * ARUV_BROWSER_TOKEN and go through read_installation_token, so the error they compare comes from
 * the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "auth/token.h"
#include "support/env_scope.h"

namespace aruv {
namespace {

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
    // Length is judged after trimming: 31 letters and a newline are 32 characters but fail, while
    // 32 letters between byte order marks and a line end pass. The accepted range ends at 256, so
    // 257 fails.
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
  // The installer's modes: the token is read only from a file and folder closed to others.
  fs::permissions(base / "AruvBrowser", fs::perms::owner_all);
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // modes change and the token is read.
  std::ofstream(base / "AruvBrowser" / "agent.token", std::ios::binary) << std::string(40, 'k') << "\xFF\xFE";
  fs::permissions(base / "AruvBrowser" / "agent.token", fs::perms::owner_read | fs::perms::owner_write);
  EnvScope env;
  env.set("ARUV_BROWSER_TOKEN", std::nullopt);
  env.set("LOCALAPPDATA", base.string());
  auto token = read_installation_token();
  // Removed before the assertions, because a failed ASSERT returns at once and would leave the
  // folder behind.
  fs::remove_all(base);
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error().message,
            "Cannot read Aruv Browser installation token. Run the installer. stream did not contain valid UTF-8");
}
TEST(InstallationToken, AHugeFileIsALengthErrorReadNoFurtherThanTheBound) {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path() / ("aruv-token-huge-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(base / "AruvBrowser");
  fs::permissions(base / "AruvBrowser", fs::perms::owner_all);
  const fs::path file = base / "AruvBrowser" / "agent.token";
  std::ofstream(file, std::ios::binary) << std::string(64, 'k');
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  // The cast matters: shifting a plain int by 32 is undefined. The first 64 bytes alone would be a
  // valid token, so the error must come from what follows them.
  fs::resize_file(file, uintmax_t{1} << 32);  // the token followed by 4 GiB of holes
  EnvScope env;
  env.set("ARUV_BROWSER_TOKEN", std::nullopt);
  env.set("LOCALAPPDATA", base.string());
  auto token = read_installation_token();
  fs::remove_all(base);
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error().message, "Invalid Aruv Browser token length");
}
TEST(RandomHex, SixtyFourLowercaseDigitsThatDiffer) {
  auto a = random_hex(), b = random_hex();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace aruv
