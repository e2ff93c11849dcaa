/*
 * Builds an agent's library by locating its configuration files and skill folders, reading them
 * and collecting definitions, skills and problems in one AgentLibrary. load_library takes a slot
 * in a process-wide gate, lets read_library do the work, and counts the configuration bytes read.
 * Workspace sources are read before global ones. After a large load, memory is given back twice:
 * once when the parsed files are gone, and again through give_back_library_memory, which the
 * caller runs after dropping the library.
 */
#include "library/load.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/chat_dir.h"
#include "library/config_text.h"
#include "library/definitions.h"
#include "library/skills.h"
#include "platform/config_files.h"
#include "platform/dirs.h"
#include "platform/env.h"
#include "platform/memory.h"
#include "platform/program_files.h"

namespace aruv {

namespace {

// A Claude state file may hold 64 MiB, which takes several times that while it is parsed: loads
// beyond this many wait for a running one to end rather than add their peak to it.
constexpr int kMaxConcurrentLoads = 2;
// After a load that read this much, the memory it freed is given back to the system.
constexpr size_t kLargeLoadBytes = 4 * 1024 * 1024;

// A counting gate: running_ is guarded by lock_ and stays between 0 and kMaxConcurrentLoads,
// provided each enter is paired with one leave.
class LoadGate {
 public:
  void enter() {
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate is checked again on every wake-up, so a spurious wake or a slot taken by
    // another thread just means waiting on.
    free_.wait(guard, [&] { return running_ < kMaxConcurrentLoads; });
    ++running_;
  }
  void leave() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      --running_;
    }
    // One finished load frees one slot, so waking one waiter is enough. The lock is already
    // released, so that waiter need not block on it.
    free_.notify_one();
  }

 private:
  std::mutex lock_;
  std::condition_variable free_;
  int running_ = 0;
};

LoadGate& load_gate() {
  static LoadGate gate;
  return gate;
}

// Ties the slot to a scope, so it is returned even when a load ends by an exception. Copying is
// deleted because a copy would leave the gate a second time.
struct GateSlot {
  GateSlot() { load_gate().enter(); }
  ~GateSlot() { load_gate().leave(); }
  GateSlot(const GateSlot&) = delete;
  GateSlot& operator=(const GateSlot&) = delete;
};

// Large loads whose libraries may still be held; see give_back_library_memory.
std::atomic<int> large_loads_unreleased{0};

// What a load read, for the decision to give memory back.
struct ReadCount {
  size_t bytes = 0;
};

// Passes the text through unchanged and adds its size; a file that could not be read adds nothing.
std::optional<std::string> counted(ReadCount& count, std::optional<std::string> text) {
  if (text) count.bytes += text->size();
  return text;
}

std::optional<std::string> env_text(const char* name) {
  auto value = platform::env_var(name);
  if (!value) return std::nullopt;
  return *value;
}

// The state file is parsed once and used twice: for the workspace's project entry and for the
// global servers. Since add_definition keeps the first definition of an id, a server in the
// project entry wins over one of the same name in the workspace's own file.
void read_claude(AgentLibrary& library, const LibraryContext& context, const LocationTable& table,
                 const std::optional<std::string>& workspace, ReadCount& count) {
  std::optional<Json> state;
  if (auto text = counted(count, read_config_bytes(library, context, table.global_mcp, ConfigScope::Global,
                                                   kMaxClaudeStateBytes))) {
    state = read_json_config(library, context, *text, table.global_mcp, ConfigScope::Global);
  }
  if (workspace && state && state->is_object()) {
    if (auto projects = state->find("projects"); projects != state->end()) {
      if (const Json* entry = find_project_entry(*projects, *workspace, context.style)) {
        read_json_servers(library, context, *entry, table.global_mcp, workspace);
      }
    }
  }
  if (workspace && table.workspace_mcp) {
    if (auto text = counted(count, read_config_bytes(library, context, *table.workspace_mcp, ConfigScope::Workspace))) {
      if (auto json = read_json_config(library, context, *text, *table.workspace_mcp, ConfigScope::Workspace)) {
        read_json_servers(library, context, *json, *table.workspace_mcp, workspace);
      }
    }
  }
  // Global servers come last, so when the server limit is reached it is these that are left out,
  // not the workspace's.
  if (state) read_json_servers(library, context, *state, table.global_mcp, std::nullopt);
}

void read_json_file(AgentLibrary& library, const LibraryContext& context, const std::string& path,
                    const std::optional<std::string>& workspace, ReadCount& count) {
  const ConfigScope scope = workspace ? ConfigScope::Workspace : ConfigScope::Global;
  if (auto text = counted(count, read_config_bytes(library, context, path, scope))) {
    if (auto json = read_json_config(library, context, *text, path, scope)) {
      read_json_servers(library, context, *json, path, workspace);
    }
  }
}

void read_toml_file(AgentLibrary& library, const LibraryContext& context, const std::string& path,
                    const std::optional<std::string>& workspace, ReadCount& count) {
  const ConfigScope scope = workspace ? ConfigScope::Workspace : ConfigScope::Global;
  if (auto text = counted(count, read_config_bytes(library, context, path, scope))) {
    read_toml_servers(library, context, *text, path, workspace);
  }
}

}  // namespace

LocationEnv native_location_env() {
  return LocationEnv{env_text("USERPROFILE"), env_text("HOME"), env_text("CLAUDE_CONFIG_DIR"), env_text("CODEX_HOME")};
}

PathStyle native_path_style() {
  return platform::native_search_rule() == platform::SearchRule::Windows ? PathStyle::Windows : PathStyle::Posix;
}

// With no home folder, home is left empty; the home-relative locations then come out relative and
// read_library skips them.
LibraryContext native_library_context(AgentId agent) {
  LibraryContext context;
  context.agent = agent;
  context.style = native_path_style();
  context.home = platform::home_folder().value_or(std::string());
  context.neutral_folder = chat_dir();
  context.env = [](const std::string& name) { return env_text(name.c_str()); };
  return context;
}

namespace {

AgentLibrary read_library(const LibraryContext& context, const LocationEnv& env,
                          std::optional<Result<std::string>> workspace_outcome, ReadCount& count) {
  AgentLibrary library;
  library.agent = context.agent;
  library.home = context.home;
  library.workspace = std::move(workspace_outcome);
  std::optional<std::string> workspace;
  // A refused workspace stays in library.workspace with its error, but the local copy remains
  // unset, so no workspace location is built.
  if (library.workspace && library.workspace->ok()) workspace = library.workspace->value();

  LocationTable table = location_table(context.agent, context.style, context.home, workspace, env);
  library.sources = sources_json(table, context.style, context.home);
  // Without a home folder the home-relative locations would be relative paths: skip them.
  auto usable = [](const std::string& path) { return platform::is_absolute_path(path); };

  const LibraryProfile& profile = library_profile(context.agent);
  if (profile.format == McpFileFormat::ClaudeState) {
    if (usable(table.global_mcp)) read_claude(library, context, table, workspace, count);
  } else {
    // Both readers share one signature, so the format is chosen once. Passing a workspace marks
    // the definitions as workspace scope, passing nullopt as global.
    auto read = profile.format == McpFileFormat::Toml ? read_toml_file : read_json_file;
    if (workspace && table.workspace_mcp) read(library, context, *table.workspace_mcp, workspace, count);
    if (usable(table.global_mcp)) read(library, context, table.global_mcp, std::nullopt, count);
  }
  for (const SkillFolder& folder : table.skill_folders) {
    if (!usable(folder.path)) continue;
    if (folder.commands) {
      scan_command_folder(library, context, folder.path, folder.scope);
    } else {
      scan_skill_folder(library, context, folder.path, folder.scope);
    }
  }
  // Runs after every folder has been scanned, so it sees the complete skill list.
  if (profile.drops_dotted_skills) drop_dotted_skills(library);
  return library;
}

}  // namespace

AgentLibrary load_library(const LibraryContext& context, const LocationEnv& env,
                          std::optional<Result<std::string>> workspace_outcome) {
  ReadCount count;
  AgentLibrary library;
  {
    GateSlot slot;
    // The inner scope ends the slot here, so a waiting load can start before the memory is
    // released below.
    library = read_library(context, env, std::move(workspace_outcome), count);
  }
  // The parsed files are gone by now; the library itself goes when its caller drops it.
  if (count.bytes >= kLargeLoadBytes) {
    // The library is still alive here, so its own memory cannot be returned yet; the counter
    // records that another release is due.
    large_loads_unreleased.fetch_add(1);
    platform::release_free_memory();
  }
  return library;
}

void give_back_library_memory() {
  // Reading and clearing the counter is one atomic step, so of several simultaneous callers only
  // one acts on a given load.
  if (large_loads_unreleased.exchange(0) > 0) platform::release_free_memory();
}

}  // namespace aruv
