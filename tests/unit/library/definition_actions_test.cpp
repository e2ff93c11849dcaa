#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/definition_actions.h"
#include "support/env_scope.h"

namespace aruv {
namespace {

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A Codex server is checked in the environment a Codex turn would give it: without the variables
// of Codex, OpenAI and ours, whatever letter case, while the definition's own "env" still applies.
TEST(ProbeTarget, CodexServersLoseReservedVariables) {
  EnvScope env;
  env.set("CODEX_PROBE_HOME", "ours");
  env.set("openai_probe_key", "ours");
  env.set("ARUV_MCP_SECRET_0_0", "ours");
  env.set("PROBE_UNRELATED", "ours");
  McpServerDefinition definition;
  definition.fields = read_server_fields(Json{{"command", "server"}, {"env", {{"CODEX_PROBE_HOME", "its own"}}}});

  ProbeTarget codex = probe_target(definition, AgentId::Codex);
  for (const char* name : {"CODEX_PROBE_HOME", "openai_probe_key", "ARUV_MCP_SECRET_0_0"})
    EXPECT_TRUE(has(codex.remove_env, name)) << name;
  EXPECT_FALSE(has(codex.remove_env, "PROBE_UNRELATED"));
  EXPECT_EQ(codex.env, (std::vector<std::pair<std::string, std::string>>{{"CODEX_PROBE_HOME", "its own"}}));

  EXPECT_TRUE(probe_target(definition, AgentId::Claude).remove_env.empty());
}

}  // namespace
}  // namespace aruv
