// Prints the command line an agent adapter builds for one turn, so that tests outside C++ can
// run the real agent CLI with exactly our arguments. Reads one JSON object on stdin:
//   {"agent": "claude", "program": PATH, "launch": {"chatId", "model", "executablePath",
//    "mcpConfig", "systemPrompt", "browserTools" (default: the catalogue), "serverNames",
//    "effort", "resumeSession", "workspace", "turnId", "compact"},
//   "servers": [{"name", "raw", "cwd", "transport": "stdio"|"http"|"sse"}]}
// and writes {"program", "args", "environment": [[NAME, VALUE or null], ...], "notices"} on stdout.
// Servers are planned for Codex as a turn does: measure the command, plan, build it again.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "agents/adapter_registry.h"
#include "library/codex_mcp_plan.h"
#include "platform/command_line_budget.h"
#include "tools/catalogue.h"
#include "util/json.h"

namespace {

using aruv::Json;

std::string text(const Json& object, const char* key) {
  const std::string* value = aruv::string_member(object, key);
  return value ? *value : std::string();
}

std::optional<std::string> optional_text(const Json& object, const char* key) {
  const std::string* value = aruv::string_member(object, key);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::vector<std::string> texts(const Json& object, const char* key, std::vector<std::string> fallback) {
  const Json* list = aruv::member(object, key);
  if (!list || !list->is_array()) return fallback;
  std::vector<std::string> out;
  for (const auto& item : *list)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

}  // namespace

int main() {
  std::string input(std::istreambuf_iterator<char>(std::cin), {});
  auto request = aruv::parse_json(input);
  if (!request.ok() || !request->is_object()) {
    std::fprintf(stderr, "print_agent_command: stdin is not a JSON object\n");
    return 2;
  }
  const aruv::AgentAdapter* adapter = aruv::find_adapter(text(*request, "agent"));
  if (!adapter) {
    std::fprintf(stderr, "print_agent_command: no such agent\n");
    return 2;
  }
  const Json* launch_json = aruv::member(*request, "launch");
  const Json& l = launch_json ? *launch_json : Json::object();

  std::string chat_id = text(l, "chatId"), model = text(l, "model"), executable = text(l, "executablePath");
  std::string mcp_config = text(l, "mcpConfig"), system_prompt = text(l, "systemPrompt");
  std::vector<std::string> browser_tools = texts(l, "browserTools", aruv::tool_names());
  aruv::McpPlan plan{texts(l, "serverNames", {}), {}, {}};
  auto effort = optional_text(l, "effort"), session = optional_text(l, "resumeSession");
  auto workspace = optional_text(l, "workspace"), turn_id = optional_text(l, "turnId");
  const Json* compact = aruv::member(l, "compact");

  aruv::AgentLaunch launch{
      .chat_id = chat_id,
      .model = model,
      .executable_path = executable,
      .mcp_config = mcp_config,
      .system_prompt = system_prompt,
      .browser_tools = browser_tools,
      .mcp_plan = plan,
      .effort = effort,
      .resume_session = session,
      .workspace = workspace,
      .turn_id = turn_id,
      .compact = compact && *compact == true,
  };
  aruv::AgentCommand command = adapter->command(text(*request, "program"), launch);
  std::vector<std::string> notices;
  if (const Json* servers = aruv::member(*request, "servers"); servers && servers->is_array()) {
    std::vector<aruv::McpServerDefinition> selected;
    for (const auto& entry : *servers) {
      aruv::McpServerDefinition definition;
      definition.name = text(entry, "name");
      definition.cwd = text(entry, "cwd");
      if (const Json* raw = aruv::member(entry, "raw")) definition.raw = *raw;
      definition.fields = aruv::read_server_fields(definition.raw);
      const std::string transport = text(entry, "transport");
      definition.transport = transport == "http" ? aruv::Transport::Http
                             : transport == "sse" ? aruv::Transport::Sse
                                                  : aruv::Transport::Stdio;
      selected.push_back(std::move(definition));
    }
    const size_t budget = aruv::platform::command_line_budget(command.program, command.args);
    plan = aruv::plan_codex_mcp(selected, budget, notices);
    command = adapter->command(text(*request, "program"), launch);
  }

  Json environment = Json::array();
  for (const auto& change : command.environment)
    environment.push_back({change.name, change.value ? Json(*change.value) : Json(nullptr)});
  std::string out = aruv::dump_json({{"program", command.program}, {"args", command.args}, {"environment", environment}, {"notices", notices}});
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
