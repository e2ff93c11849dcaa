/*
 * Folds the CLI's flat list of model ids into groups, one per model name, and maps a chosen model
 * and effort back to a single id. A listing runs as a pool command; its text is split into lines,
 * and an id is taken apart into name and effort before it joins its group. Variants are sorted
 * before the groups leave the parser, and the fallback to the first variant relies on that order.
 * The process-wide cache sits in front and lets concurrent callers share one run.
 */
#include "agents/cursor_models.h"

#include <algorithm>
#include <array>

#include "agents/cursor_cli.h"
#include "platform/chat_dir.h"
#include "platform/program_lookup.h"
#include "supervise/run_command.h"
#include "util/text.h"

namespace aruv {
namespace {

constexpr std::string_view kFast = "-fast";
constexpr std::string_view kThinking = "-thinking";
// Kept out of kEffortWords because it holds a dash itself: a split at the last dash would see just
// "high".
constexpr std::string_view kExtraHigh = "extra-high";
constexpr std::array<std::string_view, 7> kEffortWords = {"low", "max", "none", "high", "xhigh", "medium", "minimal"};
constexpr size_t kMaxIdBytes = 128;

bool valid_cli_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes || !is_ascii_alnum(id[0])) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; });
}

}  // namespace

// For "m-1-high-thinking-fast" the two endings come off, "high" becomes the effort and the name is
// "m-1-thinking-fast". The endings stay in the name, so the fast form of a model is a group of its
// own.
CursorModelEntry parse_cursor_model_id(std::string_view id) {
  std::string_view rest = id;
  std::string suffix;
  if (rest.size() >= kFast.size() && rest.ends_with(kFast)) {
    rest.remove_suffix(kFast.size());
    suffix = kFast;
  }
  if (rest.size() >= kThinking.size() && rest.ends_with(kThinking)) {
    rest.remove_suffix(kThinking.size());
    suffix.insert(0, kThinking);
  }
  std::optional<std::string> effort;
  std::string_view base;
  // Tested before the split at the last dash, which would turn "m-extra-high" into "m-extra" with
  // "high". The strict size check keeps the index of the preceding dash in range.
  if (rest.size() > kExtraHigh.size() && rest.ends_with(kExtraHigh) && rest[rest.size() - kExtraHigh.size() - 1] == '-') {
    effort = std::string(kExtraHigh);
    base = rest.substr(0, rest.size() - kExtraHigh.size() - 1);
  } else if (const size_t dash = rest.rfind('-'); dash != std::string_view::npos) {
    const std::string_view word = rest.substr(dash + 1);
    if (std::find(kEffortWords.begin(), kEffortWords.end(), word) != kEffortWords.end()) {
      effort = std::string(word);
      base = rest.substr(0, dash);
    }
  }
  // Without an effort word the name is the whole id, endings included: "m-fast" joins the group of
  // "m-high-fast" as its plain id.
  if (!effort) return {std::string(id), std::nullopt, std::string(id)};
  return {std::string(base) + suffix, std::move(effort), std::string(id)};
}

int effort_rank(std::string_view effort) {
  constexpr std::array<std::pair<std::string_view, int>, 8> kRanks = {{{"none", 0},
                                                                       {"minimal", 1},
                                                                       {"low", 2},
                                                                       {"medium", 3},
                                                                       {"high", 4},
                                                                       {"xhigh", 5},
                                                                       {"extra-high", 5},
                                                                       {"max", 6}}};
  for (const auto& [word, rank] : kRanks)
    if (word == effort) return rank;
  return 7;
}

std::vector<CursorModelGroup> parse_cursor_models_output(std::string_view output) {
  const std::string cleaned = strip_terminal_codes(output);
  std::vector<CursorModelGroup> groups;
  std::string_view rest = cleaned;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The test for npos matters: npos + 1 wraps to 0, and the last line would be read forever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t separator = line.find(" - ");
    if (separator == std::string_view::npos) continue;
    const std::string_view id = trim(line.substr(0, separator));
    if (!valid_cli_id(id)) continue;
    CursorModelEntry entry = parse_cursor_model_id(id);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.name == entry.name; });
    if (group == groups.end()) {
      groups.push_back({entry.name, std::nullopt, {}});
      // push_back may move the elements, so the iterator is taken anew.
      group = groups.end() - 1;
    }
    if (entry.effort) group->variants.emplace_back(std::move(*entry.effort), std::move(entry.id));
    else group->plain_id = std::move(entry.id);
  }
  // The stable sort keeps "xhigh" and "extra-high", which rank equal, in the order they were
  // listed.
  for (auto& group : groups)
    std::stable_sort(group.variants.begin(), group.variants.end(),
                     [](const auto& a, const auto& b) { return effort_rank(a.first) < effort_rank(b.first); });
  return groups;
}

// Has the same order of preference as resolve_cursor_model without an effort, so the two must
// change together. With the variants "low" and "xhigh" the answer is "low", the first after
// sorting.
std::optional<std::string> cursor_default_effort(const CursorModelGroup& group) {
  if (group.plain_id || group.variants.empty()) return std::nullopt;
  for (std::string_view preferred : {"medium", "high"})
    for (const auto& [effort, id] : group.variants)
      if (effort == preferred) return effort;
  return group.variants.front().first;
}

AgentModel cursor_agent_model(const CursorModelGroup& group) {
  AgentModel model{group.name, {}, cursor_default_effort(group)};
  for (const auto& [effort, id] : group.variants) model.efforts.push_back(effort);
  return model;
}

std::string resolve_cursor_model(const std::vector<CursorModelGroup>& groups, std::string_view model,
                                 std::optional<std::string_view> effort) {
  auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.name == model; });
  if (group == groups.end()) return std::string(model);
  auto variant_id = [&](std::string_view wanted) -> const std::string* {
    for (const auto& [word, id] : group->variants)
      if (word == wanted) return &id;
    return nullptr;
  };
  if (effort) {
    const std::string* id = variant_id(*effort);
    // An effort the model lacks yields the model text, not the default variant.
    return id ? *id : std::string(model);
  }
  if (group->plain_id) return *group->plain_id;
  for (std::string_view preferred : {"medium", "high"})
    if (const std::string* id = variant_id(preferred)) return *id;
  if (!group->variants.empty()) return group->variants.front().second;
  return std::string(model);
}

std::vector<CursorModelGroup> CursorModelCache::get(Clock::time_point now, const Reader& read) {
  std::unique_lock<std::mutex> guard(lock_);
  if (!groups_.empty() && now - read_at_ < kModelCacheSeconds) return groups_;
  if (listing_) {
    // The running listing raises the count by one when it ends. Waiting for the count rather than
    // for listing_ to clear lets a waiter go on even if another listing has begun before it wakes.
    const uint64_t awaited = listings_ + 1;
    listed_.wait(guard, [&] { return listings_ >= awaited; });
    return last_;
  }
  listing_ = true;
  guard.unlock();
  std::vector<CursorModelGroup> fresh;
  try {
    fresh = read();
  } catch (...) {
    // Waiters must not wait for a listing that never finishes.
    fresh.clear();
  }
  guard.lock();
  // read_at_ is left alone here: with groups_ empty the age is not looked at, and the next caller
  // lists again.
  if (fresh.empty()) {
    groups_.clear();
  } else {
    groups_ = fresh;
    // This is the time of the call, not of the listing's end, so the listing's own duration counts
    // towards its age.
    read_at_ = now;
  }
  last_ = fresh;
  listing_ = false;
  ++listings_;
  listed_.notify_all();
  return fresh;
}

platform::ProcessSpec cursor_models_command(const std::string& program) {
  platform::ProcessSpec command = cursor_cli_command(program, chat_dir());
  command.args.push_back("models");
  return command;
}

std::vector<CursorModelGroup> read_cursor_models(ProcessPool& pool) {
  auto program = platform::find_program("cursor-agent");
  if (!program) return {};
  auto ran = run_command(pool, cursor_models_command(*program), kCursorModelsLimit, {}, SlotUse::ModelListing);
  if (!ran || !ran->success) return {};
  return parse_cursor_models_output(ran->output);
}

std::vector<CursorModelGroup> cursor_models(ProcessPool& pool) {
  // Shared by all callers, so one that waits gets the result of a run in another caller's pool.
  static CursorModelCache cache;
  return cache.get(CursorModelCache::Clock::now(), [&pool] { return read_cursor_models(pool); });
}

}  // namespace aruv
