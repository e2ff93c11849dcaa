// The token file's reader on every OS: the file's bytes, nothing but a file, and never more than
// the bound however large the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/secret_file.h"
#include "support/scratch_dir.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

std::string private_file(const ScratchDir& scratch, const std::string& text) {
  fs::permissions(scratch.dir(), fs::perms::owner_all);
  const std::string path = scratch.path("agent.token");
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  return path;
}

TEST(SecretFileEveryOs, ReadsAFileOfOursWhole) {
  ScratchDir scratch("aruv-secret");
  const std::string path = private_file(scratch, std::string(64, 'k') + "\r\n");
  EXPECT_EQ(platform::read_secret_file(path, 4096).value(), std::string(64, 'k') + "\r\n");
}

TEST(SecretFileEveryOs, AFolderAtThePathIsRefused) {
  ScratchDir scratch("aruv-secret");
  fs::permissions(scratch.dir(), fs::perms::owner_all);
  fs::create_directory(scratch.path("agent.token"));
  EXPECT_FALSE(platform::read_secret_file(scratch.path("agent.token"), 4096).ok());
}

TEST(SecretFileEveryOs, AHugeFileIsReadOnlyUpToTheBound) {
  ScratchDir scratch("aruv-secret");
  const std::string path = private_file(scratch, "");
  fs::resize_file(path, uintmax_t{1} << 32);  // 4 GiB of holes
  auto read = platform::read_secret_file(path, 4096);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->size(), 4097u);
}

}  // namespace
}  // namespace aruv
