#pragma once
// One agent's library as the agent itself would load it: MCP server definitions, skills and the
// problems met while reading, for the global scope and (when verified) one workspace.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agents/library_profile.h"
#include "library/server_fields.h"
#include "secrets/secret_set.h"
#include "util/json.h"
#include "util/result.h"

namespace aruv {

enum class ConfigScope { Global, Workspace };
enum class Transport { Stdio, Http, Sse };
// How paths are written: backslashes and drive letters, or "/" only.
enum class PathStyle { Windows, Posix };

const char* agent_name(AgentId agent);
std::optional<AgentId> parse_agent(std::string_view text);
const char* scope_name(ConfigScope scope);
const char* transport_name(Transport transport);

inline constexpr size_t kMaxServers = 100;
inline constexpr size_t kMaxSkills = 200;
inline constexpr size_t kMaxProblems = 100;

struct LibraryProblem {
  std::string scope;  // "global" or "workspace"
  std::string kind;   // "mcp" or "skills"
  std::string path;   // display path
  std::string message;
};

struct McpServerDefinition {
  std::string name;
  std::string cwd;
  SecretSet secrets;
  std::string id;
  std::string fingerprint;
  std::string source;
  std::string summary;
  std::string detail;
  Json raw;    // the entry as it is written, passed on as it is to a turn's configuration
  Json typed;  // the entry as the agent reads it; what the fingerprint hashes besides scope and name
  ServerFields written;  // `raw` read once: what the review judges and shows
  ServerFields fields;   // the entry after the agent expanded its references: what runs
  ConfigScope scope = ConfigScope::Global;
  std::optional<std::string> reason;
  std::optional<std::string> state;
  Transport transport = Transport::Stdio;
};

struct SkillDefinition {
  std::string name;
  std::string id;
  std::string path;  // the skill folder, or the command file
  std::string description;
  ConfigScope scope = ConfigScope::Global;
  bool is_command = false;
};

// What reading needs from the machine, fixed for one build so that tests can give their own.
struct LibraryContext {
  AgentId agent = AgentId::Claude;
  PathStyle style = PathStyle::Posix;
  std::string home;            // empty when there is none
  std::string neutral_folder;  // where servers run without a workspace
  // Environment lookup: nullopt when unset or not valid Unicode.
  std::function<std::optional<std::string>(const std::string&)> env;
};

struct AgentLibrary {
  AgentId agent = AgentId::Claude;
  std::string home;
  std::vector<McpServerDefinition> servers;
  std::vector<SkillDefinition> skills;
  std::vector<LibraryProblem> problems;
  // Not set: no workspace given; a value: the verified folder; an error: check_workspace refused it.
  std::optional<Result<std::string>> workspace;
  Json sources;

  void add_problem(ConfigScope scope, const char* kind, std::string path, std::string message);
  bool has_server(const std::string& id) const;
  bool has_skill(const std::string& id) const;
};

}  // namespace aruv
