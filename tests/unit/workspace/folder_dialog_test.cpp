/*
 * Feeds finished dialog runs, each an exit status with the program's output and error text, to
 * read_dialog_run and checks how they are classified. No process is started.
 */
#include "workspace/folder_dialog.h"

#include <gtest/gtest.h>

namespace aruv {
namespace {

using platform::ExitStatus;

TEST(FolderDialog, ARunReadsAsAFolderACancelOrAFailure) {
  const ExitStatus ok{ExitStatus::Kind::Exited, 0};
  // Exit code 1 reads as a cancel even beside a warning, but becomes a failure when the text says
  // that no display could be opened.
  const ExitStatus one{ExitStatus::Kind::Exited, 1};
  const ExitStatus two{ExitStatus::Kind::Exited, 2};
  const ExitStatus killed{ExitStatus::Kind::Signaled, 9};
  struct Case {
    const char* name;
    DialogRun run;
    std::optional<std::string> folder;  // with `error` empty
    std::string error;
  } cases[] = {
      {"chosen", {ok, "/home/u/w\r\n", ""}, "/home/u/w", ""},
      {"a folder name ending in spaces", {ok, "/home/u/w  \n", ""}, "/home/u/w  ", ""},
      {"cancelled", {one, "", "some warning\n"}, std::nullopt, ""},
      {"no display", {one, "", "Gtk-WARNING: cannot open display: :0\n"}, std::nullopt,
       "The folder dialog failed: Gtk-WARNING: cannot open display: :0"},
      {"nothing chosen", {ok, "\n", ""}, std::nullopt, "The folder dialog returned no folder"},
      {"failed with a message", {two, "", "first\nlast words \n\n"}, std::nullopt, "The folder dialog failed: last words"},
      {"failed silently", {two, "", ""}, std::nullopt, "The folder dialog failed: exit code 2"},
      {"killed", {killed, "", ""}, std::nullopt, "The folder dialog failed: signal 9"},
  };
  // A case with an error expects Failed, one with a folder Chosen, one with neither Cancelled. The
  // line ending is cut from a path but trailing spaces stay, as they belong to the name. A failure
  // quotes the last line with text, trimmed, or else the exit code or signal.
  for (const auto& c : cases) {
    auto read = read_dialog_run(c.run);
    if (!c.error.empty()) {
      ASSERT_EQ(read.kind, platform::FolderChoice::Kind::Failed) << c.name;
      EXPECT_EQ(read.error.message, c.error) << c.name;
    } else if (c.folder) {
      ASSERT_EQ(read.kind, platform::FolderChoice::Kind::Chosen) << c.name << ": " << read.error.message;
      EXPECT_EQ(read.path, *c.folder) << c.name;
    } else {
      EXPECT_EQ(read.kind, platform::FolderChoice::Kind::Cancelled) << c.name << ": " << read.error.message;
    }
  }
}

}  // namespace
}  // namespace aruv
