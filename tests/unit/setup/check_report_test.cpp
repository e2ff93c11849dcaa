/*
 * Builds check reports by hand, turns them into text with report_text and searches that text for
 * what must be gone and what must remain. The context supplies the version, the system, the home
 * folder spellings, the user name and the known secrets to hide. The kind of ending depends on
 * whether a line is broken.
 */
#include <gtest/gtest.h>

#include "setup/check_report.h"

namespace aruv {
namespace {

TEST(CheckReport, HidesHomeUserAndTokens) {
  const std::string token(64, 'f');
  CheckReport report;
  report.lines.push_back({true, "Manifest /home/alice/.config/chromium/x.json points at /home/alice/.local/share/A", {}});
  report.lines.push_back({true, "Windows spelling C:\\Users\\alice\\AppData and C:/Users/alice/AppData", {}});
  report.lines.push_back({false, "alice's host said " + token + " at https://example.test/p?access_token=s3cr3tvalue123&x=1",
                          "Run as alice, not alice2 or malice"});
  // The home folder is listed in each spelling a line may use, and each becomes "~" while the rest
  // of the path keeps its own separators. The access_token value in the link is not listed, so it
  // has to be found by its form.
  ReportContext context{"1.2.3", "Linux", {"/home/alice", "C:\\Users\\alice", "C:/Users/alice"}, "alice", {token}};
  const std::string text = report_text(report, context);
  EXPECT_EQ(text.find("/home/alice"), std::string::npos) << text;
  EXPECT_EQ(text.find(token), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cr3tvalue123"), std::string::npos) << text;
  EXPECT_NE(text.find("Manifest ~/.config/chromium/x.json points at ~/.local/share/A"), std::string::npos) << text;
  EXPECT_NE(text.find("Windows spelling ~\\AppData and ~/AppData"), std::string::npos) << text;
  EXPECT_NE(text.find("<user>'s host said"), std::string::npos) << text;
  // Only the name as a word: other words that contain it stay.
  EXPECT_NE(text.find("Fix: Run as <user>, not alice2 or malice"), std::string::npos) << text;
  const std::string ending = "A link is broken (see BROKEN above).\n";
  // The last place the sentence occurs must be exactly its own length before the end, so nothing
  // may follow it.
  EXPECT_EQ(text.rfind(ending), text.size() - ending.size()) << text;
  EXPECT_EQ(text.find("Aruv Browser check report\naruv-browser-setup 1.2.3 on Linux\n\nok      "), 0u) << text;
}

// No secrets are listed, so the length of the hex run alone decides: 40 characters are replaced,
// the 8 of "deadbeef" stay.
TEST(CheckReport, LongHexRunsArePartsOfKeys) {
  CheckReport report;
  report.lines.push_back({false, "cut " + std::string(40, 'a') + "… short deadbeef", "x"});
  const std::string text = report_text(report, ReportContext{"1", "Linux", {}, "", {}});
  EXPECT_NE(text.find("cut [redacted]… short deadbeef"), std::string::npos) << text;
}

// Replacing the user name "a" as a word would turn "a b c" into "<user> b c" and spoil ordinary
// text.
TEST(CheckReport, AOneLetterUserNameIsLeftAlone) {
  CheckReport report;
  report.lines.push_back({true, "a b c", {}});
  ReportContext context{"1", "Linux", {}, "a", {}};
  EXPECT_NE(report_text(report, context).find("ok      a b c\nEvery link holds.\n"), std::string::npos);
}

}  // namespace
}  // namespace aruv
