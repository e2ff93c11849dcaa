/*
 * Runs chat turns through the Codex command line and reads the model cache that Codex keeps in its
 * home folder. A turn's settings become a "codex exec" argument list of "-c" overrides, with
 * values of dynamic text written by toml_string. Server delivery builds the command once with a
 * provisional plan, measures it, and then picks the servers that fit in the space left. Functions
 * that depend on environment variables take an EnvLookup, and the adapter's methods pass them the
 * real one. Output lines go to parse_codex_line, with the turn's state carried between calls.
 */
#include "agents/codex_adapter.h"

#include "agents/codex_event_parser.h"
#include "agents/codex_toml.h"
#include "agents/server_delivery.h"
#include "platform/command_line_budget.h"
#include "platform/config_files.h"
#include "platform/dirs.h"
#include "platform/env.h"
#include "platform/program_files.h"

namespace aruv {
namespace {

constexpr const char* kModelCacheFile = "models_cache.json";
constexpr size_t kMaxModelCacheBytes = 16 * 1024 * 1024;
constexpr const char* kTokenVariable = "ARUV_BROWSER_TOKEN";
// Ends in a dot, so appending a setting name gives a full dotted key: with "command" it becomes
// "mcp_servers.", the server name and ".command".
const std::string kBrowserKey = "mcp_servers." + std::string(kBrowserServerName) + ".";

EnvLookup system_env() {
  return [](const std::string& name) { return platform::env_var(name.c_str()); };
}


// {NAME="value",...}: the variables `aruv-browser mcp` needs to find this chat's host. Codex
// passes a server only the variables it is given, and the token folder comes from LOCALAPPDATA
// before XDG_DATA_HOME: without both the relay would read another token than the host's.
std::string browser_environment(const AgentLaunch& launch, const EnvLookup& env) {
  // Values are quoted by toml_string, names go in bare. Chat c1 with turn t1 and none of the
  // looked-up variables set gives {ARUV_BROWSER_CHAT="c1",ARUV_BROWSER_TURN="t1"}.
  std::string table = "{ARUV_BROWSER_CHAT=" + toml_string(launch.chat_id);
  if (launch.turn_id) table += ",ARUV_BROWSER_TURN=" + toml_string(*launch.turn_id);
  for (const char* name : {"ARUV_BROWSER_PORT", "LOCALAPPDATA", "XDG_DATA_HOME"}) {
    auto value = env(name);
    // Two layers are checked: the lookup may fail, and a successful one may find the variable
    // unset. Either way the name is left out, while a variable set to an empty string is passed on
    // as NAME="".
    if (value && value->has_value()) table += std::string(",") + name + "=" + toml_string(**value);
  }
  return table + "}";
}

class CommandLineDelivery final : public ServerDelivery {
 public:
  // The servers argument goes unused because they travel on the command line through plan; only
  // the shared file naming our executable is written.
  Result<std::string> write_files(TurnFiles& files, const TurnFilesInput& input, const TurnServers&) const override {
    return write_shared_mcp_file(files.folder(), input.executable);
  }
  // The order matters: the base class's plan comes first, since command_of needs a plan to build
  // the command that is measured.
  McpPlan plan(const TurnServers& servers, const std::function<AgentCommand(const McpPlan&)>& command_of,
               std::vector<std::string>& notices) const override {
    McpPlan named = ServerDelivery::plan(servers, command_of, notices);
    // With no within_budget callback there is nothing to choose from, so the base plan stands.
    if (!servers.within_budget) return named;
    // Measure what the fixed arguments leave of the command line, then take the servers that fit.
    const AgentCommand fixed = command_of(named);
    // The budget is what the program path and the arguments built so far leave over, so a longer
    // system prompt leaves less room for servers.
    return servers.within_budget(platform::command_line_budget(fixed.program, fixed.args), notices);
  }
};

}  // namespace

// One instance serves every caller; it holds no state, so sharing it needs no lock.
const ServerDelivery& CodexAdapter::server_delivery() const {
  static const CommandLineDelivery kDelivery;
  return kDelivery;
}

std::optional<std::string> codex_home(const EnvLookup& env) {
  auto read = [&](const char* name) -> std::optional<std::string> {
    auto value = env(name);
    // A failed lookup is treated like an unset variable, so the next candidate is tried.
    return value ? *value : std::nullopt;
  };
  if (auto home = read("CODEX_HOME"); home && !home->empty()) return home;
  // USERPROFILE is a Windows variable; the Linux port never reads it, as the library does not.
  const bool windows = platform::native_search_rule() == platform::SearchRule::Windows;
  if (auto profile = read("USERPROFILE"); profile && windows) return platform::join_path(*profile, ".codex");
  if (auto home = read("HOME")) return platform::join_path(*home, ".codex");
  return std::nullopt;
}

std::vector<AgentModel> parse_codex_models(std::string_view text) {
  std::vector<AgentModel> models;
  auto parsed = parse_json(text);
  if (!parsed.ok()) return models;
  const Json* list = member(*parsed, "models");
  if (!list || !list->is_array()) return models;
  for (const auto& element : *list) {
    const std::string* visibility = string_member(element, "visibility");
    const std::string* slug = string_member(element, "slug");
    // Only entries marked "list" that also have a slug are offered; the rest are skipped without
    // failing the whole list.
    if (!visibility || *visibility != "list" || !slug) continue;
    AgentModel model{*slug, {}, std::nullopt};
    const Json* levels = member(element, "supported_reasoning_levels");
    if (levels && levels->is_array()) {
      // A level may be an object or a plain string: [{"effort":"low"},"high"] gives the efforts
      // low and high. Other shapes are ignored.
      for (const auto& level : *levels) {
        if (const std::string* effort = string_member(level, "effort")) model.efforts.push_back(*effort);
        else if (level.is_string()) model.efforts.push_back(level.get<std::string>());
      }
    }
    if (const std::string* effort = string_member(element, "default_reasoning_level")) model.default_effort = *effort;
    models.push_back(std::move(model));
  }
  return models;
}

// No home folder, an unreadable cache and invalid JSON all end the same way, as an empty list.
std::vector<AgentModel> CodexAdapter::models(ProcessPool&) const {
  auto home = codex_home(system_env());
  if (!home) return {};
  auto read = platform::read_bounded_file(platform::join_path(*home, kModelCacheFile), kMaxModelCacheBytes, true);
  if (!read.ok()) return {};
  return parse_codex_models(*read);
}

// The argument order is exec, --cd with its folder, resume, the options and overrides, the session
// id, then "-". The plan in the launch may be the provisional one, because this also builds the
// command that is measured; arguments added here therefore shrink the room for servers
// automatically.
AgentCommand codex_command(std::string_view program_path, const AgentLaunch& launch, const EnvLookup& env) {
  std::vector<std::string> args = {"exec"};
  if (launch.workspace) args.insert(args.end(), {"--cd", std::string(*launch.workspace)});
  // Comes after --cd, so that the folder is read as an option of exec and not of the resume
  // subcommand.
  if (launch.resume_session) args.push_back("resume");
  args.insert(args.end(), {"--json", "--skip-git-repo-check", "--ignore-user-config", "-m", std::string(launch.model)});
  // The value must already be valid TOML, since it is joined to the key as it stands. Plain text
  // has to go through toml_string first.
  auto add = [&](std::string_view key, std::string_view value) {
    args.push_back("-c");
    args.push_back(std::string(key) + "=" + std::string(value));
  };
  add("developer_instructions", toml_string(launch.system_prompt));
  add(kBrowserKey + "command", toml_string(launch.executable_path));
  add(kBrowserKey + "args", R"(["mcp"])");
  add(kBrowserKey + "env", browser_environment(launch, env));
  add(kBrowserKey + "enabled_tools", toml_string_list(std::vector<std::string>(launch.browser_tools.begin(), launch.browser_tools.end())));
  // Codex asks before calling a tool without annotations, and nobody can answer in exec mode.
  add(kBrowserKey + "default_tools_approval_mode", toml_string("approve"));
  // Otherwise a relay that starts slowly misses the first model request, and the turn runs
  // without the browser tools.
  add(kBrowserKey + "required", "true");
  // The token stays off the command line: Codex passes the variable on from its own environment.
  if (auto token = env(kTokenVariable); !token || token->has_value())
    add(kBrowserKey + "env_vars", toml_string_list({kTokenVariable}));
  // These values are added unchanged, so whoever fills the plan must have written them as TOML.
  for (const auto& [key, value] : launch.mcp_plan.overrides) add(key, value);
  // Decides what the turn may touch. With a workspace it gets full access and no approval prompts;
  // without one it gets a read-only sandbox and no shell tool.
  if (launch.workspace) {
    add("sandbox_mode", toml_string("danger-full-access"));
    add("approval_policy", toml_string("never"));
  } else {
    add("sandbox_mode", toml_string("read-only"));
    add("features.shell_tool", "false");
  }
  if (launch.effort) add("model_reasoning_effort", toml_string(*launch.effort));
  // The session id is a positional argument of resume and must stay ahead of the "-", which stands
  // in the prompt's position.
  if (launch.resume_session) args.push_back(std::string(*launch.resume_session));
  // Makes Codex read the prompt from standard input, which keeps the message out of the command
  // line and its length limit.
  args.push_back("-");

  AgentCommand command{std::string(program_path), std::move(args), {}};
  for (const auto& [name, value] : launch.mcp_plan.environment) command.environment.push_back({name, value});
  return command;
}

AgentCommand CodexAdapter::command(std::string_view program_path, const AgentLaunch& launch) const {
  return codex_command(program_path, launch, system_env());
}

std::vector<AgentEvent> CodexAdapter::parse_line(std::string_view line, TurnParseState& state) const {
  return parse_codex_line(line, state);
}

// Codex takes model and effort as separate settings, so both pass through unchanged and the
// process pool is not needed.
ResolvedModel CodexAdapter::resolve_model(std::string_view model, std::optional<std::string_view> effort,
                                          ProcessPool&) const {
  return {std::string(model), effort ? std::optional<std::string>(*effort) : std::nullopt};
}

// The first group holds complaints about arguments or configuration, the second about a missing or
// rejected sign-in. A new phrase belongs where its cause fits.
const FailureSigns& CodexAdapter::failure_signs() const {
  static constexpr std::string_view kIncompatible[] = {
    "unexpected argument", "unrecognized option", "unknown option", "unknown flag", "error loading config",
    "failed to load configuration", "invalid configuration"};
  static constexpr std::string_view kNotReady[] = {
    "codex login", "not logged in", "authentication required", "missing api key", "401 unauthorized",
    "invalid_api_key", "failed to refresh token"};
  static const FailureSigns kSigns{kIncompatible, kNotReady};
  return kSigns;
}

}  // namespace aruv
