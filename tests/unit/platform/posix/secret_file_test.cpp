// The token file as another local user could leave it: open to others, theirs, a link, a FIFO,
// a device, a huge file. Each is refused (or bounded) at once, with a reason for the user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/secret_file.h"
#include "support/scratch_dir.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

constexpr uid_t kOtherUser = 12345;
const std::string kToken(64, 'k');

struct Place {
  std::string folder;
  std::string file;
};

// ASSERT_EQ returns from this helper alone, so its callers go on after a failure here. The mode is
// set after the stream, a temporary, has closed: the umask then has no say in the final mode, and
// a file meant to be 0400 can still be filled first.
void write_file(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

TEST(SecretFile, RefusesWhatOthersCouldReadOrReplace) {
  const bool root = ::geteuid() == 0;
  // One row for each state of the token file or its folder. The paths are not known until a row
  // runs, so an error text uses marks for them: "@@" for the file and a single "@" for the folder.
  struct Case {
    const char* name;
    std::function<void(const Place&)> make;
    std::string error;  // a part of the error; empty when the token is read
    bool needs_root = false;
  } cases[] = {
      {"private file in a private folder", [](const Place& p) { write_file(p.file, kToken, 0600); }, ""},
      {"read-only for its owner", [](const Place& p) { write_file(p.file, kToken, 0400); }, ""},
      {"mode 0644", [](const Place& p) { write_file(p.file, kToken, 0644); }, "can be read or written by other users (mode 0644)"},
      {"mode 0666", [](const Place& p) { write_file(p.file, kToken, 0666); }, "(mode 0666)"},
      {"group may read", [](const Place& p) { write_file(p.file, kToken, 0640); }, "(mode 0640)"},
      {"others may write", [](const Place& p) { write_file(p.file, kToken, 0602); }, "(mode 0602)"},
      {"folder 0755", [](const Place& p) { write_file(p.file, kToken, 0600); ::chmod(p.folder.c_str(), 0755); },
       "its folder " + std::string("@") + " is open to other users (mode 0755)"},
      {"folder 0777", [](const Place& p) { write_file(p.file, kToken, 0600); ::chmod(p.folder.c_str(), 0777); }, "(mode 0777)"},
      {"file of another user",
       [](const Place& p) { write_file(p.file, kToken, 0600); ASSERT_EQ(::chown(p.file.c_str(), kOtherUser, kOtherUser), 0); },
       "@@ belongs to another user", true},
      {"folder of another user",
       [](const Place& p) { write_file(p.file, kToken, 0600); ASSERT_EQ(::chown(p.folder.c_str(), kOtherUser, kOtherUser), 0); },
       "its folder @ belongs to another user", true},
      {"link to a private file",
       [](const Place& p) { write_file(p.folder + "/real", kToken, 0600); fs::create_symlink(p.folder + "/real", p.file); },
       "@@ is a link, not a file of its own"},
      {"link to /dev/zero", [](const Place& p) { fs::create_symlink("/dev/zero", p.file); }, "is a link"},
      {"dangling link", [](const Place& p) { fs::create_symlink(p.folder + "/gone", p.file); }, "is a link"},
      {"FIFO", [](const Place& p) { ASSERT_EQ(::mkfifo(p.file.c_str(), 0600), 0); }, "@@ is not a regular file"},
      {"folder", [](const Place& p) { fs::create_directory(p.file); ::chmod(p.file.c_str(), 0700); }, "is not a regular file"},
      {"missing", [](const Place&) {}, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) continue;  // chown to another user needs root
    ScratchDir scratch("aruv-secret");
    const Place place{scratch.path("AruvBrowser"), scratch.path("AruvBrowser") + "/agent.token"};
    // create_directory leaves the mode to the umask. Setting 0700 on a fresh folder gives each row
    // the same private start, so a refusal comes from what its make function does and not from the
    // surroundings.
    fs::create_directory(place.folder);
    ::chmod(place.folder.c_str(), 0700);
    c.make(place);
    // The token is 64 bytes, far below the bound of 4096, so a successful read has to return all
    // of it.
    auto read = platform::read_secret_file(place.file, 4096);
    if (c.error.empty()) {
      ASSERT_TRUE(read.ok()) << read.error().message;
      EXPECT_EQ(*read, kToken);
      continue;
    }
    ASSERT_FALSE(read.ok());
    std::string expected = c.error;
    // The double mark goes first, since a search for a single '@' would also stop at the first
    // half of "@@". For example, "@@ is a link" becomes the file's path followed by " is a link".
    if (auto at = expected.find("@@"); at != std::string::npos) expected.replace(at, 2, place.file);
    if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, place.folder);
    // Only a part is looked for, so a row can check just the mode or the system's own error text
    // and leave the wording around it open.
    EXPECT_NE(read.error().message.find(expected), std::string::npos) << read.error().message;
  }
}

TEST(SecretFile, ADeviceNodeIsRefused) {
  ScratchDir scratch("aruv-secret");
  ::chmod(scratch.dir().c_str(), 0700);
  const std::string path = scratch.path("agent.token");
  // A node like /dev/zero; making one needs privileges a container may lack.
  if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0) GTEST_SKIP() << "cannot make a device node here";
  auto read = platform::read_secret_file(path, 4096);
  ASSERT_FALSE(read.ok());
  // The whole message is compared here: the path comes first, and nothing follows the reason.
  EXPECT_EQ(read.error().message, path + " is not a regular file");
}

TEST(SecretFile, AHugeSparseFileCostsOnlyTheBound) {
  ScratchDir scratch("aruv-secret");
  ::chmod(scratch.dir().c_str(), 0700);
  const std::string path = scratch.path("agent.token");
  write_file(path, "", 0600);
  // A terabyte of holes: reading it whole would take the machine's memory and many minutes.
  std::error_code ec;
  // The size is 2^40 bytes. Some file systems do not take a file that large, so the error is kept
  // and 2^32 bytes, 4 GiB, is tried instead; that second call throws if it fails too.
  fs::resize_file(path, uintmax_t{1} << 40, ec);
  if (ec) fs::resize_file(path, uintmax_t{1} << 32);
  auto read = platform::read_secret_file(path, 4096);
  ASSERT_TRUE(read.ok()) << read.error().message;
  // One byte more than the bound of 4096 comes back, and the read still counts as a success. The
  // extra byte lets a caller tell a file that is too long from one that just fills the bound.
  EXPECT_EQ(read->size(), 4097u);
}

}  // namespace
}  // namespace aruv
