/*
 * Runs untrusted_place over a made-up file system to see which file or folder on the way to a
 * program other users could change. FakeFs keeps entries and link targets in maps and offers them
 * through a TrustView of two functions, so no real files, owners or modes are needed. Each case
 * starts from a usual home, changes one thing and compares the problem text. An empty text means
 * that no such place was found.
 */
#include <gtest/gtest.h>

#include <map>

#include "setup/place_trust.h"

namespace aruv {
namespace {

using Kind = platform::EntryTrust::Kind;

// A small file system: every path not listed is missing.
struct FakeFs {
  std::map<std::string, platform::EntryTrust> entries;
  std::map<std::string, std::string> links;
  // The flags are worked out from the mode: 022 is write permission for group or others, 01000 the
  // sticky bit. So 0755 gives neither flag, 0770 gives the first and 01777 gives both. The values
  // are positional and must follow the order of the fields in EntryTrust.
  void folder(const std::string& path, uint32_t mode = 0755, bool ours = true, bool admin = false) {
    entries[path] = {Kind::Folder, ours, admin, (mode & 022) != 0, (mode & 01000) != 0, true, mode};
  }
  void file(const std::string& path, uint32_t mode = 0700, bool ours = true) {
    entries[path] = {Kind::File, ours, false, (mode & 022) != 0, false, true, mode};
  }
  // Linux shows symbolic links with mode 0777 and does not use it for access, so the link is not
  // marked as writable by others. What matters is who can change the folder that holds it.
  void link(const std::string& path, const std::string& target) {
    entries[path] = {Kind::Link, true, false, false, false, true, 0777};
    links[path] = target;
  }
  // Both functions keep a pointer to this object, so the view must not outlive it. They look in
  // the maps at each call. A path not listed gives a default EntryTrust, and a path without a link
  // an empty optional; neither is an error.
  TrustView view() const {
    return {[this](const std::string& path) -> Result<platform::EntryTrust> {
              auto found = entries.find(path);
              return found == entries.end() ? platform::EntryTrust{} : found->second;
            },
            [this](const std::string& path) -> Result<std::optional<std::string>> {
              auto found = links.find(path);
              return found == links.end() ? std::optional<std::string>{} : std::optional<std::string>(found->second);
            }};
  }
};

// A usual home: the root and /home the administrator's, the rest ours and private.
FakeFs usual_home() {
  FakeFs fs;
  fs.folder("/", 0755, false, true);
  fs.folder("/home", 0755, false, true);
  fs.folder("/home/u", 0700);
  fs.folder("/home/u/.local", 0700);
  fs.folder("/home/u/.local/share", 0700);
  fs.folder("/home/u/.local/share/AruvBrowser", 0700);
  fs.file("/home/u/.local/share/AruvBrowser/aruv-browser", 0700);
  // Writable by everyone but sticky: users cannot rename or delete entries there that belong to
  // others.
  fs.folder("/tmp", 01777, false, true);
  return fs;
}

const std::string kProgram = "/home/u/.local/share/AruvBrowser/aruv-browser";

TEST(PlaceTrust, NamesTheFirstPlaceAnotherUserCouldChange) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture; they reach kProgram because
    // it is at namespace scope.
    void (*change)(FakeFs&);
    std::string path;
    std::string problem;  // empty: the way is safe
  } cases[] = {
      {"a private way", [](FakeFs&) {}, kProgram, ""},
      {"a missing program ends the walk", [](FakeFs& fs) { fs.entries.erase(kProgram); }, kProgram, ""},
      {"the program writable by others", [](FakeFs& fs) { fs.file(kProgram, 0722); }, kProgram,
       "the file " + kProgram + " can be changed by other users (mode 0722)"},
      {"the program of another user", [](FakeFs& fs) { fs.file(kProgram, 0700, false); }, kProgram,
       "the file " + kProgram + " belongs to another user, who may change it"},
      {"a parent writable by the group", [](FakeFs& fs) { fs.folder("/home/u/.local/share", 0770); }, kProgram,
       "the folder /home/u/.local/share can be changed by other users (mode 0770)"},
      {"a parent of another user", [](FakeFs& fs) { fs.folder("/home/u/.local", 0700, false); }, kProgram,
       "the folder /home/u/.local belongs to another user, who may change it"},
      {"a shared sticky folder holding our folder", [](FakeFs& fs) {
         // The sticky bit keeps other users from swapping our folder, so the shared parent is no
         // problem here.
         fs.folder("/tmp/AruvBrowser", 0700);
         fs.file("/tmp/AruvBrowser/aruv-browser", 0700);
       }, "/tmp/AruvBrowser/aruv-browser", ""},
      {"a shared sticky folder holding another user's folder", [](FakeFs& fs) {
         // No program is listed below this folder; its owner alone already decides the answer.
         fs.folder("/tmp/AruvBrowser", 0700, false);
       }, "/tmp/AruvBrowser/aruv-browser", "the folder /tmp/AruvBrowser belongs to another user, who may change it"},
      {"a world-writable folder without the sticky bit", [](FakeFs& fs) { fs.folder("/home/u/.local", 0777); }, kProgram,
       "the folder /home/u/.local can be changed by other users (mode 0777)"},
      {"a link in a folder others may change", [](FakeFs& fs) {
         // The link and its target are both ours, but without the sticky bit anyone could replace
         // the link itself, so the folder holding it is named.
         fs.folder("/srv", 0777, false, true);
         fs.link("/srv/aruv", kProgram);
       }, "/srv/aruv", "the folder /srv can be changed by other users (mode 0777)"},
      {"a safe link to a safe program", [](FakeFs& fs) {
         fs.folder("/home/u/bin", 0700);
         fs.link("/home/u/bin/aruv", kProgram);
       }, "/home/u/bin/aruv", ""},
      {"a safe link to a program in an unsafe place", [](FakeFs& fs) {
         fs.folder("/home/u/bin", 0700);
         fs.folder("/opt", 0777, false, true);
         fs.file("/opt/aruv-browser", 0755);
         // A relative target starts from the link's own folder: from /home/u/bin three steps up
         // reach the root, then /opt. The file has mode 0755 and is fine, so the folder around it
         // is named.
         fs.link("/home/u/bin/aruv", "../../../opt/aruv-browser");
       }, "/home/u/bin/aruv", "the folder /opt can be changed by other users (mode 0777)"},
      {"a linked folder on the way, followed", [](FakeFs& fs) {
         // Mode 0757 shuts out the group but lets others write: 0757 & 022 is 02, which is enough.
         fs.folder("/data", 0757, false, true);
         fs.folder("/data/share", 0700);
         // Replaces the folder entry from usual_home, so the way to kProgram now leads through
         // /data.
         fs.link("/home/u/.local/share", "/data/share");
       }, kProgram, "the folder /data can be changed by other users (mode 0757)"},
      {"a loop of links", [](FakeFs& fs) {
         // The limit on links ends the walk, which would otherwise go round forever. The text
         // names the path asked for.
         fs.link("/home/u/a", "/home/u/b");
         fs.link("/home/u/b", "/home/u/a");
       }, "/home/u/a", "the path /home/u/a goes through more than 40 links"},
  };
  for (const Case& c : cases) {
    // A fresh file system for each case, so no change carries over to the next.
    FakeFs fs = usual_home();
    c.change(fs);
    auto problem = untrusted_place(c.path, fs.view());
    // Two layers: the outer result fails if the check itself could not be made, the inner one is
    // empty if nothing was found.
    ASSERT_TRUE(problem) << c.name << ": " << problem.error().message;
    EXPECT_EQ(*problem ? (*problem)->text : "", c.problem) << c.name;
  }
}

// The fix depends on the kind of problem: write permission is taken away with chmod, which the
// user can do alone, while a foreign owner needs chown by someone else.
TEST(PlaceTrust, TheFixNamesThePlace) {
  FakeFs fs = usual_home();
  fs.folder("/home/u/.local/share", 0777);
  auto writable = untrusted_place(kProgram, fs.view());
  ASSERT_TRUE(writable && *writable);
  EXPECT_EQ((*writable)->place, "/home/u/.local/share");
  EXPECT_EQ((*writable)->fix, "Run chmod go-w /home/u/.local/share");
  // Overwrites the same entry with a private mode and another owner, so only ownership can be the
  // reason now.
  fs.folder("/home/u/.local/share", 0700, false);
  auto foreign = untrusted_place(kProgram, fs.view());
  ASSERT_TRUE(foreign && *foreign);
  EXPECT_EQ((*foreign)->fix, "Have that user or an administrator give /home/u/.local/share to you (chown), or remove it");
}

}  // namespace
}  // namespace aruv
