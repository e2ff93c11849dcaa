/*
 * Covers the way from the Cursor CLI's model listing to the model id a turn is started with. Each
 * listed id is split into a model name and an effort, ids with the same name are folded into one
 * group, and a chosen model and effort are then turned back into one of the listed ids. A cache in
 * front of the reading keeps a usable list for a while and lets simultaneous callers share one
 * run. The last tests read the listing from a scripted child placed on PATH under the CLI's name.
 */
#include "agents/cursor_models.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/chat_dir.h"
#include "platform/program_files.h"
#include "support/env_scope.h"
#include "support/scratch_dir.h"
#include "support/test_child.h"

namespace aruv {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;
using Variants = std::vector<std::pair<std::string, std::string>>;

// The effort is looked for at the end of the id, but behind "-thinking" and "-fast", which stay
// part of the name. So "base-high-thinking-fast" gives the effort "high" and the name
// "base-thinking-fast". "extra-high" has to be tried before "high", or "gpt-5-extra-high" would
// become the model "gpt-5-extra".
TEST(CursorModels, ParseModelId) {
  struct Case {
    std::string id, name;
    std::optional<std::string> effort;
  } cases[] = {
      {"gpt-5", "gpt-5", std::nullopt},
      {"gpt-5-high", "gpt-5", "high"},
      {"gpt-5-low", "gpt-5", "low"},
      {"gpt-5-minimal", "gpt-5", "minimal"},
      {"o3-none", "o3", "none"},
      {"m-xhigh", "m", "xhigh"},
      {"m-max", "m", "max"},
      {"m-medium", "m", "medium"},
      {"sonnet-4-thinking", "sonnet-4-thinking", std::nullopt},
      {"sonnet-4-high-thinking", "sonnet-4-thinking", "high"},
      {"base-high-thinking-fast", "base-thinking-fast", "high"},
      {"base-low-fast", "base-fast", "low"},
      {"base-fast", "base-fast", std::nullopt},
      {"gpt-5-extra-high", "gpt-5", "extra-high"},
      {"x-extra-high-fast", "x-fast", "extra-high"},
      {"-extra-high", "", "extra-high"},      // 11 bytes: long enough, empty base
      {"extra-high", "extra", "high"},        // 10 bytes: only the last word counts
      {"gpt-5-High", "gpt-5-High", std::nullopt},  // case matters
      {"gpt-5-ultra", "gpt-5-ultra", std::nullopt},
      {"high", "high", std::nullopt},
      {"-high", "", "high"},
      {"-thinking", "", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const CursorModelEntry entry = parse_cursor_model_id(c.id);
    // An id without an effort is its own model name.
    EXPECT_EQ(entry.name, c.effort ? c.name : c.id) << c.id;
    EXPECT_EQ(entry.effort, c.effort) << c.id;
    EXPECT_EQ(entry.id, c.id);
  }
}

// Groups stand in the order their name first appears, while their variants are sorted from low to
// high effort. "gpt-5-high" opens the group, "gpt-5-low" goes in front of it, and the plain
// "gpt-5" fills the second field, which stays empty for models listed only with efforts. The
// repeated "gpt-5" at the end changes nothing.
TEST(CursorModels, ListingFoldsIdsIntoModels) {
  // Lines without " - " are no models, which also removes the heading. Ids that begin with a dash,
  // hold a space or a semicolon, or are longer than 128 bytes are dropped. The colour codes around
  // "gpt-5" have to go before its id is judged.
  const std::string output =
      "\x1b[1mAvailable models\x1b[0m\r\n"
      "\r\n"
      "gpt-5-high - GPT-5 High\r\n"
      "  gpt-5-low - GPT-5 Low  \r\n"
      "\x1b[32mgpt-5\x1b[0m - GPT-5 (current)\r\n"
      "sonnet-4-max - Sonnet Max\n"
      "sonnet-4-low - Sonnet Low\n"
      "opus-extra-high - Opus extra\n"
      "opus-xhigh - Opus\n"
      "opus-minimal - Opus min\n"
      "-dash - starts with a dash\n"
      "bad id - has a space\n"
      "semi;colon - punctuation\n"
      "no separator here\n"
      "also-no-separator-high\n" +
      std::string(129, 'a') + " - too long\n" + std::string(128, 'b') + " - longest allowed\n"
      "auto - Auto\n"
      "gpt-5 - GPT-5 again\n";
  // "xhigh" and "extra-high" rank equal: they keep the listing's order.
  const std::vector<CursorModelGroup> expected = {
      {"gpt-5", "gpt-5", Variants{{"low", "gpt-5-low"}, {"high", "gpt-5-high"}}},
      {"sonnet-4", std::nullopt, Variants{{"low", "sonnet-4-low"}, {"max", "sonnet-4-max"}}},
      {"opus", std::nullopt, Variants{{"minimal", "opus-minimal"}, {"extra-high", "opus-extra-high"}, {"xhigh", "opus-xhigh"}}},
      {std::string(128, 'b'), std::string(128, 'b'), {}},
      {"auto", "auto", {}},
  };
  EXPECT_EQ(parse_cursor_models_output(output), expected);
  EXPECT_TRUE(parse_cursor_models_output("").empty());
  EXPECT_TRUE(parse_cursor_models_output("No models available\n").empty());
}

// With no effort asked for, a model that has a plain id uses it, and the others fall back to a
// default variant: "medium" if there is one, "high" rather than "minimal" for h, "low" rather than
// "max" for lm. An effort that matches no variant does not fall back to that default; the model
// name is passed on, as with "HIGH" for h.
TEST(CursorModels, DefaultEffortAndResolution) {
  const std::vector<CursorModelGroup> groups = {
      {"gpt-5", "gpt-5", Variants{{"low", "gpt-5-low"}, {"high", "gpt-5-high"}}},
      {"lm", std::nullopt, Variants{{"low", "lm-low"}, {"max", "lm-max"}}},
      {"mh", std::nullopt, Variants{{"low", "mh-low"}, {"medium", "mh-medium"}, {"high", "mh-high"}}},
      {"h", std::nullopt, Variants{{"minimal", "h-minimal"}, {"high", "h-high"}}},
  };
  struct Case {
    std::string model;
    std::optional<std::string> default_effort;
    std::optional<std::string> effort;
    std::string resolved;
  } cases[] = {
      {"gpt-5", std::nullopt, std::nullopt, "gpt-5"},
      {"gpt-5", std::nullopt, "high", "gpt-5-high"},
      {"gpt-5", std::nullopt, "medium", "gpt-5"},  // no such variant: the choice as it is
      {"lm", "low", std::nullopt, "lm-low"},
      {"lm", "low", "max", "lm-max"},
      {"mh", "medium", std::nullopt, "mh-medium"},
      {"h", "high", std::nullopt, "h-high"},
      {"h", "high", "HIGH", "h"},
  };
  for (const auto& c : cases) {
    // The iterator is dereferenced without a check, so each row's model must be one of the groups
    // above.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.name == c.model; });
    EXPECT_EQ(cursor_default_effort(*group), c.default_effort) << c.model;
    EXPECT_EQ(resolve_cursor_model(groups, c.model, c.effort), c.resolved) << c.model << " " << c.effort.value_or("-");
  }
  EXPECT_EQ(resolve_cursor_model(groups, "unknown-model", "high"), "unknown-model");
  // This is the group "mh", whose effort names are kept in the order of its variants.
  const AgentModel model = cursor_agent_model(groups[2]);
  EXPECT_EQ(model.id, "mh");
  EXPECT_EQ(model.efforts, (std::vector<std::string>{"low", "medium", "high"}));
  EXPECT_EQ(model.default_effort, "medium");
}

TEST(CursorModels, CacheKeepsAListForTenMinutesAndForgetsAnEmptyOne) {
  using namespace std::chrono_literals;
  // Time is passed in by the caller, so ten minutes go by without waiting.
  CursorModelCache cache;
  int reads = 0;
  std::vector<CursorModelGroup> next = {{"a", "a", {}}};
  // The reader captures by reference: changing "next" changes what the next real reading returns,
  // and the counter tells a reading from a cached answer.
  auto reader = [&] {
    ++reads;
    return next;
  };
  const auto t0 = CursorModelCache::Clock::time_point{} + 1h;
  EXPECT_EQ(cache.get(t0, reader).at(0).name, "a");
  next = {{"b", "b", {}}};
  EXPECT_EQ(cache.get(t0 + 599s, reader).at(0).name, "a");
  EXPECT_EQ(reads, 1);
  // At 599 seconds the old list still holds, and at exactly 600 it has expired. The new reading
  // starts its own ten minutes from here.
  EXPECT_EQ(cache.get(t0 + 600s, reader).at(0).name, "b");
  EXPECT_EQ(reads, 2);
  next = {};
  // The last reading was taken at 600 seconds, so at 1300 it is 700 seconds old and the cache has
  // to read again.
  const auto t1 = t0 + 1300s;
  EXPECT_TRUE(cache.get(t1, reader).empty());
  next = {{"c", "c", {}}};
  // The empty reading was not kept: the next call reads again at once.
  EXPECT_EQ(cache.get(t1 + 1s, reader).at(0).name, "c");
  // The four readings fall at 0, 600, 1300 and 1301 seconds.
  EXPECT_EQ(reads, 4);
}

TEST(CursorModels, CallersDuringAListingShareItInsteadOfRunningTheirOwn) {
  using namespace std::chrono_literals;
  // A CLI that hangs until its limit and gives nothing: every caller that arrives meanwhile
  // gets that one empty answer, and none starts another run behind it.
  CursorModelCache cache;
  // Atomic because a cache that failed to share would call the reader from several threads at
  // once.
  std::atomic<int> reads{0};
  auto hanging = [&] {
    ++reads;
    // The sleep has to outlast the start of all ten threads. A caller that came after the listing
    // had ended would rightly read again, and the count would be 2.
    std::this_thread::sleep_for(500ms);
    return std::vector<CursorModelGroup>{};
  };
  const auto now = CursorModelCache::Clock::now();
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  for (int i = 0; i < 10; ++i) {
    callers.emplace_back([&] {
      EXPECT_TRUE(cache.get(now, hanging).empty());
      ++answered;
    });
  }
  // Joining comes first, since the threads use the cache and the counters by reference and the
  // checks need their final values.
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(answered.load(), 10);
  EXPECT_EQ(reads.load(), 1);
  // The empty answer is not kept: a caller after the listing asks again.
  EXPECT_TRUE(cache.get(now, hanging).empty());
  EXPECT_EQ(reads.load(), 2);
}

// A copy of the test child named cursor-agent, alone on PATH.
class FakeCursor {
 public:
  explicit FakeCursor(const std::string& script) {
    const bool windows = platform::native_search_rule() == platform::SearchRule::Windows;
    fs::create_directories(scratch.dir() / "bin");
    fs::copy_file(test_support::test_child(), scratch.dir() / "bin" / (windows ? "cursor-agent.exe" : "cursor-agent"));
    env.set("PATH", scratch.path("bin"));
    env.set("TEST_CHILD_SCRIPT", script);
    // The Windows folder for application data is moved into the scratch folder too, so that what
    // is looked up through it stays out of the user's real one.
    env.set("LOCALAPPDATA", scratch.path("appdata"));
  }
  ScratchDir scratch{"aruv-cursor-models"};
  EnvScope env;
};

TEST(CursorModels, ReadsTheListingFromTheCli) {
  FakeCursor cursor("line\ngpt-5-high - GPT-5 High\r\nline\ngpt-5 - GPT-5\nline\nauto - Auto");
  ProcessPool pool;
  const std::vector<CursorModelGroup> expected = {{"gpt-5", "gpt-5", Variants{{"high", "gpt-5-high"}}},
                                                  {"auto", "auto", {}}};
  EXPECT_EQ(read_cursor_models(pool), expected);
}

// Only the command is built here and nothing is started; the fake is used for its environment. The
// folder has to exist, since a process cannot start in a working directory that is not there.
TEST(CursorModels, AskedWithTheModelsArgumentInTheChatFolder) {
  FakeCursor cursor("");
  const platform::ProcessSpec command = cursor_models_command("/opt/cursor-agent");
  EXPECT_EQ(command.program, "/opt/cursor-agent");
  EXPECT_EQ(command.args, std::vector<std::string>{"models"});
  EXPECT_EQ(command.working_dir, chat_dir());
  EXPECT_TRUE(fs::is_directory(chat_dir()));
}

// A failing exit code discards the listing even when it printed valid ids. All three cases give an
// empty list and no error, and an empty list is what the cache does not keep.
TEST(CursorModels, NothingUsableGivesNoModels) {
  struct Case {
    const char* name;
    const char* script;
    bool on_path;
  } cases[] = {
      {"exit code 1 with ids", "line\ngpt-5 - GPT-5\nexit\n1", true},
      {"no ids", "line\nPlease log in", true},
      {"not on PATH", "", false},
  };
  for (const auto& c : cases) {
    FakeCursor cursor(c.script);
    if (!c.on_path) cursor.env.set("PATH", cursor.scratch.path("nothing-here"));
    ProcessPool pool;
    EXPECT_TRUE(read_cursor_models(pool).empty()) << c.name;
  }
}

}  // namespace
}  // namespace aruv
