// The selected servers of a Codex turn as command-line overrides and process variables: what is
// accepted, every reason a server is left out, and that no secret value reaches the command line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Builds server definitions from JSON, passes them through plan_codex_mcp with a made-up
// environment, and compares the overrides, process variables and notices that come back. The order
// of the servers matters throughout: an accepted server fixes the values of its variables and
// spends part of the budget, and later servers must fit what is left. The last test carries a plan
// on into codex_command and searches the finished arguments. TOML_EXCEPTIONS has to be 0 before
// toml++ is included, because the hostile-text test checks a parse_result for failure instead of
// catching an exception.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "agents/codex_adapter.h"
#include "library/codex_mcp_plan.h"
#include "support/hostile_arguments.h"

namespace aruv {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The fields are derived from raw at this point only, so a test that changes raw afterwards must
// call read_server_fields again. The secrets are the values already known to be secret, which the
// plan looks for in the command, arguments and URL.
McpServerDefinition server(std::string name, const char* raw, Transport transport = Transport::Stdio,
                           std::vector<std::string> secrets = {}) {
  McpServerDefinition definition;
  definition.name = std::move(name);
  definition.cwd = "/w";
  definition.raw = Json::parse(raw);
  definition.fields = read_server_fields(definition.raw);
  definition.transport = transport;
  for (auto& secret : secrets) definition.secrets.insert(std::move(secret));
  return definition;
}

// This program's environment for the test; "\xFF" stands for a value that is not valid Unicode.
EnvLookup environment(std::map<std::string, std::string> values) {
  // The lookup has three outcomes that the plan treats differently: an absent name succeeds with
  // an empty optional, the marker value fails, and other values are returned. The map is moved
  // into the lambda, so the lookup stays valid after this function returns.
  return [values = std::move(values)](const std::string& name) -> Result<std::optional<std::string>> {
    auto it = values.find(name);
    if (it == values.end()) return std::optional<std::string>();
    if (it->second == "\xFF") return make_error("environment variable was not valid unicode");
    return std::optional<std::string>(it->second);
  };
}

// Keeps the notices beside the plan, since plan_codex_mcp hands them back through an output
// argument.
struct Planned {
  McpPlan plan;
  std::vector<std::string> notices;
};

// The default budget is far above what these servers need, so length plays no part unless a test
// sets it. With the default env every variable counts as unset, whatever the machine running the
// test has.
Planned plan(const std::vector<McpServerDefinition>& servers, size_t budget = 30000,
             std::map<std::string, std::string> env = {}) {
  Planned out;
  out.plan = plan_codex_mcp(servers, budget, out.notices, environment(std::move(env)));
  return out;
}

// Builds the full notice, so the comparisons cover the wording and the server's name as well as
// the reason.
std::string skipped(const std::string& name, const std::string& reason) {
  return "MCP server \"" + name + "\" was skipped. " + reason;
}

// The servers whose overrides made it into the plan, in order.
std::vector<std::string> accepted(const McpPlan& plan) {
  // An accepted server has exactly one approval-mode override, so counting that key lists it once.
  // For example, mcp_servers.files.default_tools_approval_mode loses its prefix and is cut at the
  // next dot, leaving files. This works only for names without a dot or quoting.
  std::vector<std::string> names;
  for (const auto& [key, value] : plan.overrides) {
    if (!key.ends_with(".default_tools_approval_mode")) continue;
    std::string rest = key.substr(std::string("mcp_servers.").size());
    names.push_back(rest.substr(0, rest.find('.')));
  }
  return names;
}

// A name is reserved by how it starts, underscore included: CODEX_HOME matches, while CODEX and
// MY_CODEX_HOME do not. PATH is false here although a server may not set it; the plan refuses such
// fixed names separately.
TEST(ReservedVariables, PrefixesInAnyCase) {
  for (const char* name : {"CODEX_HOME", "codex_home", "OPENAI_API_KEY", "Aruv_Browser_Token", "ARUV_MCP_SECRET_0_0"})
    EXPECT_TRUE(is_reserved_variable(name)) << name;
  for (const char* name : {"CODEX", "MY_CODEX_HOME", "OPENAI", "ARUV_BROWSE", "PATH", "API_KEY", ""})
    EXPECT_FALSE(is_reserved_variable(name)) << name;
}

// Items of the wrong type are dropped without a notice: the 3 in args and NUM in env disappear,
// and a null timeout gives no override. The env_vars list holds the names set in env first, then
// the names read, with the second API_KEY left out.
TEST(CodexMcpPlan, StdioServerOverridesInOrder) {
  auto out = plan({server("files", R"({"command":"node","args":["srv.js",3,"--root"],
      "env":{"API_KEY":"k-123456789","B_FLAG":"1","NUM":5},
      "env_vars":["EXTRA",{"name":"OTHER"},"API_KEY"],
      "startup_timeout_sec":20,"tool_timeout_sec":null,"enabled_tools":["read","write"]})")});
  EXPECT_TRUE(out.notices.empty());
  EXPECT_EQ(out.plan.overrides, (Pairs{
      {"mcp_servers.files.command", R"("node")"},
      {"mcp_servers.files.args", R"(["srv.js","--root"])"},
      {"mcp_servers.files.env_vars", R"(["API_KEY","B_FLAG","EXTRA","OTHER"])"},
      {"mcp_servers.files.cwd", R"("/w")"},
      {"mcp_servers.files.startup_timeout_sec", "20"},
      {"mcp_servers.files.enabled_tools", R"(["read","write"])"},
      {"mcp_servers.files.default_tools_approval_mode", R"("approve")"},
  }));
  // Values from env appear only here; the overrides carry just the names. EXTRA and OTHER are read
  // rather than set, so they add nothing.
  EXPECT_EQ(out.plan.environment, (Pairs{{"API_KEY", "k-123456789"}, {"B_FLAG", "1"}}));
}

// Codex reads each override as one TOML line; the arguments, command, folder and header names
// of a selected server must come out of that reading exactly as the configuration wrote them.
TEST(CodexMcpPlan, HostileTextsReachCodexAsWritten) {
  const std::vector<std::string> hostile = testing::hostile_arguments();
  McpServerDefinition stdio = server("stdio", R"({"command":"x"})");
  stdio.raw = {{"command", "/bin/" + hostile[6]}, {"args", hostile}, {"enabled_tools", hostile}};
  // raw was replaced after server() had read it, so the fields must be read again or the plan
  // would still see the command x.
  stdio.fields = read_server_fields(stdio.raw);
  stdio.cwd = "/w/" + hostile[3] + hostile[8];
  Json headers = Json::object();
  // The number keeps equal texts apart as header names and gives an empty text a name that is not
  // empty.
  for (size_t i = 0; i < hostile.size(); ++i) headers[hostile[i] + std::to_string(i)] = "VAR_" + std::to_string(i);
  McpServerDefinition remote = server("remote", R"({"url":"https://h/"})", Transport::Http);
  remote.raw["env_http_headers"] = headers;
  remote.fields = read_server_fields(remote.raw);

  auto out = plan({stdio, remote});
  ASSERT_TRUE(out.notices.empty()) << out.notices[0];
  toml::table all;
  for (const auto& [key, value] : out.plan.overrides) {
    // Parsing the overrides one at a time means a text that breaks out of its own line cannot be
    // hidden by its neighbours.
    toml::parse_result line = toml::parse(key + "=" + value);
    ASSERT_TRUE(line) << key << "=" << value << ": " << line.error().description();
    const toml::node* node = line.table().at_path(key).node();
    ASSERT_TRUE(node) << key;
    // The value is stored flat under the whole dotted key, so all[key] below is a plain lookup and
    // not a walk through nested tables.
    all.insert_or_assign(key, *node);
  }
  // An element that is not a string becomes a marker text, so it shows up as a mismatch instead of
  // shortening the list. A missing key gives an empty list, which also fails the comparison.
  auto strings = [&](const char* key) {
    std::vector<std::string> texts;
    if (const toml::array* array = all[key].as_array())
      for (const auto& item : *array) texts.push_back(item.value<std::string>().value_or("(not a string)"));
    return texts;
  };
  EXPECT_EQ(strings("mcp_servers.stdio.args"), hostile);
  EXPECT_EQ(strings("mcp_servers.stdio.enabled_tools"), hostile);
  EXPECT_EQ(all["mcp_servers.stdio.command"].value<std::string>(), "/bin/" + hostile[6]);
  EXPECT_EQ(all["mcp_servers.stdio.cwd"].value<std::string>(), stdio.cwd);
  const toml::table* mapped = all["mcp_servers.remote.env_http_headers"].as_table();
  ASSERT_TRUE(mapped);
  Json read = Json::object();
  for (const auto& [name, variable] : *mapped) read[std::string(name.str())] = variable.value<std::string>().value_or("");
  EXPECT_EQ(read, headers);
}

// The variable name is made of the server's position and the header's position, both from 0, so
// Authorization on the third server becomes ARUV_MCP_SECRET_2_0. X-Key is also named in
// env_http_headers as x-key; header names match in any case and the variable wins, so the literal
// value is used nowhere.
TEST(CodexMcpPlan, HeaderVariablesByServerAndHeaderPosition) {
  // Position 2 counts the two servers before it, the skipped one included.
  auto out = plan({server("a", R"({"command":"x"})"),
                   server("b", R"({"command":"x","env":{"PATH":"/bin"}})"),
                   server("remote", R"({"url":"https://mcp.example.com/mcp",
                       "http_headers":{"Authorization":"Bearer tok-abcdef123456","X-Key":"xk-987654321"},
                       "env_http_headers":{"x-key":"MY_KEY"}})",
                          Transport::Http)});
  EXPECT_EQ(out.notices, (std::vector<std::string>{skipped("b", "It sets the reserved environment variable PATH.")}));
  EXPECT_EQ(accepted(out.plan), (std::vector<std::string>{"a", "remote"}));
  // The remote server is last in the list and has three overrides, so they are the final three of
  // the plan.
  Pairs remote(out.plan.overrides.end() - 3, out.plan.overrides.end());
  EXPECT_EQ(remote, (Pairs{
      {"mcp_servers.remote.url", R"("https://mcp.example.com/mcp")"},
      {"mcp_servers.remote.env_http_headers", R"({"x-key"="MY_KEY","Authorization"="ARUV_MCP_SECRET_2_0"})"},
      {"mcp_servers.remote.default_tools_approval_mode", R"("approve")"},
  }));
  EXPECT_EQ(out.plan.environment, (Pairs{{"ARUV_MCP_SECRET_2_0", "Bearer tok-abcdef123456"}}));
}

// Both headers belong to server 0, so only the second number moves: A gets 0_0 and B gets 0_1. The
// bearer token is already given as a variable name and passes through unchanged, and the Sse
// transport yields the same kind of overrides as Http.
TEST(CodexMcpPlan, SecondHeaderTakesItsOwnPosition) {
  auto out = plan({server("r", R"({"url":"https://h/mcp","bearer_token_env_var":"R_TOKEN",
      "http_headers":{"A":"va-1234","B":"vb-1234"}})", Transport::Sse)});
  EXPECT_EQ(out.plan.overrides, (Pairs{
      {"mcp_servers.r.url", R"("https://h/mcp")"},
      {"mcp_servers.r.bearer_token_env_var", R"("R_TOKEN")"},
      {"mcp_servers.r.env_http_headers", R"({"A"="ARUV_MCP_SECRET_0_0","B"="ARUV_MCP_SECRET_0_1"})"},
      {"mcp_servers.r.default_tools_approval_mode", R"("approve")"},
  }));
  EXPECT_EQ(out.plan.environment, (Pairs{{"ARUV_MCP_SECRET_0_0", "va-1234"}, {"ARUV_MCP_SECRET_0_1", "vb-1234"}}));
}

// All selected servers share one set of process variables, so the first accepted server to need a
// variable decides its value, ignoring letter case. Reading a variable that is absent is a
// requirement too: it must stay unset, and a server that sets it conflicts whichever of the two
// comes first. Setting and reading the same name within one server is no conflict.
TEST(CodexMcpPlan, EveryReasonAndWhatIsStillAccepted) {
  struct Case {
    const char* label;
    std::vector<McpServerDefinition> servers;
    // What this program itself has set. A server may repeat such a value but not change it: with
    // LANG as en, a server asking for C is skipped and one asking for en is kept.
    std::map<std::string, std::string> env;
    std::vector<std::string> accepted;
    std::vector<std::string> notices;
  } cases[] = {
      {"same value twice",
       {server("a", R"({"command":"x","env":{"API_KEY":"v1-secret"}})"),
        server("b", R"({"command":"y","env":{"API_KEY":"v1-secret"}})")},
       {}, {"a", "b"}, {}},
      {"conflicting values",
       {server("a", R"({"command":"x","env":{"API_KEY":"v1-secret"}})"),
        server("b", R"({"command":"y","env":{"API_KEY":"v2-secret"}})")},
       {}, {"a"}, {skipped("b", "Another selected server needs a different value for API_KEY.")}},
      {"conflict across letter case",
       {server("a", R"({"command":"x","env":{"api_key":"v1-secret"}})"),
        server("b", R"({"command":"y","env":{"API_KEY":"v2-secret"}})")},
       {}, {"a"}, {skipped("b", "Another selected server needs a different value for API_KEY.")}},
      {"fixed name in any case",
       {server("a", R"({"command":"x","env":{"Path":"/bin"}})")},
       {}, {}, {skipped("a", "It sets the reserved environment variable Path.")}},
      {"reserved prefix set",
       {server("a", R"({"command":"x","env":{"codex_home":"/c"}})")},
       {}, {}, {skipped("a", "It sets the reserved environment variable codex_home.")}},
      {"differs from this computer",
       {server("a", R"({"command":"x","env":{"LANG":"C"}})"), server("b", R"({"command":"x","env":{"LANG":"en"}})")},
       {{"LANG", "en"}}, {"b"}, {skipped("a", "Its value for LANG differs from this computer's environment.")}},
      {"own value not valid Unicode",
       {server("a", R"({"command":"x","env":{"LANG":"C"}})")},
       {{"LANG", "\xFF"}}, {}, {skipped("a", "Its value for LANG differs from this computer's environment.")}},
      {"read while absent, then set",
       {server("a", R"({"command":"x","env_vars":["MY_TOKEN"]})"),
        server("b", R"({"command":"y","env":{"MY_TOKEN":"abc-123456"}})")},
       {}, {"a"}, {skipped("b", "Another selected server needs a different value for MY_TOKEN.")}},
      {"set, then read while absent",
       {server("a", R"({"command":"y","env":{"MY_TOKEN":"abc-123456"}})"),
        server("b", R"({"command":"x","env_vars":[{"name":"MY_TOKEN"}]})")},
       {}, {"a"}, {skipped("b", "Another selected server needs a different value for MY_TOKEN.")}},
      {"read and set by the same server",
       {server("a", R"({"command":"x","env_vars":["my_token"]})"),
        server("b", R"({"command":"y","env":{"MY_TOKEN":"abc-123456"},"env_vars":["my_token"]})")},
       {}, {"a"}, {skipped("b", "Another selected server needs a different value for MY_TOKEN.")}},
      {"both read a present variable",
       {server("a", R"({"command":"x","env_vars":["SHARED"]})"), server("b", R"({"url":"https://h","bearer_token_env_var":"SHARED"})", Transport::Http)},
       {{"SHARED", "s"}}, {"a", "b"}, {}},
      {"reads reserved",
       {server("a", R"({"url":"https://h","env_http_headers":{"Authorization":"OPENAI_API_KEY"}})", Transport::Http)},
       {}, {}, {skipped("a", "It reads the reserved environment variable OPENAI_API_KEY.")}},
      {"unusable names read are ignored",
       {server("a", R"({"command":"x","env_vars":["","X=Y"]})"), server("b", R"({"command":"y","env":{"X=Y":"v-1234"}})")},
       {}, {"a", "b"}, {}},
      {"credential in an argument",
       {server("a", R"({"command":"x","args":["--token=abc123xyz"]})"), server("b", R"({"command":"x"})")},
       {}, {"b"},
       {skipped("a", "Its command or URL contains a secret that Codex would show on its command line. Move it to env or headers.")}},
      {"credential in the URL",
       {server("a", R"({"url":"https://u:pw@h/x"})", Transport::Http)},
       {}, {},
       {skipped("a", "Its command or URL contains a secret that Codex would show on its command line. Move it to env or headers.")}},
      {"known secret of eight bytes inside an argument",
       {server("a", R"({"command":"x","args":["--root","/srv/12345678/data"]})", Transport::Stdio, {"12345678"})},
       {}, {},
       {skipped("a", "Its command or URL contains a secret that Codex would show on its command line. Move it to env or headers.")}},
      {"known secret of seven bytes is not looked for",
       {server("a", R"({"command":"x","args":["--root","/srv/1234567/data"]})", Transport::Stdio, {"1234567"})},
       {}, {"a"}, {}},
      {"the first reason ends the checks",
       {server("a", R"({"command":"x","args":["--token=abc123xyz"],"env":{"PATH":"/bin"}})")},
       {}, {},
       {skipped("a", "Its command or URL contains a secret that Codex would show on its command line. Move it to env or headers.")}},
  };
  // The budget is wide here, so a skipped server is never skipped for length.
  for (const auto& c : cases) {
    auto out = plan(c.servers, 30000, c.env);
    EXPECT_EQ(accepted(out.plan), c.accepted) << c.label;
    // Comparing the whole list also proves that a skipped server gives one notice. The last case
    // has both a credential argument and a reserved PATH, and only the credential, checked first,
    // is reported.
    EXPECT_EQ(out.notices, c.notices) << c.label;
  }
}

// The smallest stdio server costs 35 + 29 + 32 + 61 = 157 characters: each "-c" is 5, and each
// key=value pays its quotes once more and 3.
TEST(CodexMcpPlan, BudgetIsSpentOnlyByAcceptedServers) {
  // The sum holds for a one-letter name and the folder /w. For example, mcp_servers.s.command="x"
  // is 25 characters; its two quotes counted again and 3 more make 30, and the 5 for -c gives 35.
  // The other parts are args, cwd and the approval mode.
  const auto small = [](std::string name) { return server(std::move(name), R"({"command":"x"})"); };
  const auto full = skipped("s", "The Codex command line is full. Turn on fewer or shorter servers.");
  // The limit is inclusive: a cost of 157 fits a budget of 157, and one character less leaves the
  // server out.
  EXPECT_TRUE(plan({small("s")}, 157).notices.empty());
  EXPECT_EQ(plan({small("s")}, 156).notices, (std::vector<std::string>{full}));
  // Exactly spent: nothing is left for an identical server.
  auto two = plan({small("t"), small("s")}, 157);
  EXPECT_EQ(accepted(two.plan), (std::vector<std::string>{"t"}));
  EXPECT_EQ(two.notices, (std::vector<std::string>{full}));
  // A skipped long server leaves the budget to a shorter one after it.
  auto after = plan({server("long", R"({"command":"x","args":["aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"]})"), small("s")}, 157);
  // The long server is dropped as a whole and charges nothing, not even for overrides that would
  // have fitted on their own, so all 157 remain for the next one.
  EXPECT_EQ(accepted(after.plan), (std::vector<std::string>{"s"}));
  EXPECT_EQ(after.notices,
            (std::vector<std::string>{skipped("long", "The Codex command line is full. Turn on fewer or shorter servers.")}));
}

TEST(CodexMcpPlan, SkippedServerLeavesNoRequirement) {
  // "a" would require MY_TOKEN unset, but it is left out for its reserved variable first.
  auto out = plan({server("a", R"({"command":"x","env_vars":["MY_TOKEN"],"env":{"TEMP":"/t"}})"),
                   server("b", R"({"command":"y","env":{"MY_TOKEN":"abc-123456"}})")});
  // Requirements count only once a server is accepted. Had the unset MY_TOKEN of the first server
  // been kept, the second would have been refused for a conflict.
  EXPECT_EQ(accepted(out.plan), (std::vector<std::string>{"b"}));
  EXPECT_EQ(out.plan.environment, (Pairs{{"MY_TOKEN", "abc-123456"}}));
}

// The whole argument vector of a Codex turn, with servers whose secrets sit in env values and
// headers: every planted value travels in the environment and none is an argument or part of one.
TEST(CodexMcpPlan, NoSecretValueOnTheWholeCommandLine) {
  // These texts must match the values in the definitions below exactly, since the environment
  // check compares whole values.
  const std::vector<std::string> planted = {"env-secret-0a1b2c3d", "Bearer hdr-secret-4e5f6a7b", "hdr-secret-8c9d0e1f",
                                            "env-secret-2a3b4c5d"};
  std::vector<McpServerDefinition> servers = {
      server("local", R"({"command":"node","args":["server.js"],"env":{"API_KEY":"env-secret-0a1b2c3d"}})",
             Transport::Stdio, {"env-secret-0a1b2c3d"}),
      server("remote", R"({"url":"https://mcp.example.com/mcp",
          "http_headers":{"Authorization":"Bearer hdr-secret-4e5f6a7b","X-Other":"hdr-secret-8c9d0e1f"}})",
             Transport::Http, {"Bearer hdr-secret-4e5f6a7b", "hdr-secret-8c9d0e1f"}),
      server("second", R"({"command":"uvx","args":["tool"],"env":{"DB_PASSWORD":"env-secret-2a3b4c5d"}})",
             Transport::Stdio, {"env-secret-2a3b4c5d"}),
  };
  auto out = plan(servers);
  // A skipped server would keep its secrets off the command line without proving anything, so all
  // three must be accepted first.
  ASSERT_TRUE(out.notices.empty());
  const std::vector<std::string> tools = {"list_tabs"};
  const AgentLaunch launch{.chat_id = "c1", .model = "gpt-5", .executable_path = "/opt/aruv-browser",
                           .mcp_config = "", .system_prompt = "Be brief.", .browser_tools = tools,
                           .mcp_plan = out.plan, .effort = "high", .resume_session = "sess-1",
                           .workspace = "/p", .turn_id = "t1"};
  AgentCommand command = codex_command("/usr/bin/codex", launch, environment({{"ARUV_BROWSER_TOKEN", "tok"}}));
  for (const auto& secret : planted) {
    // Looks for the secret anywhere inside an argument, because a leaked value would sit within a
    // longer key=value text.
    for (const auto& arg : command.args) EXPECT_EQ(arg.find(secret), std::string::npos) << secret << " in " << arg;
    bool in_environment = false;
    for (const auto& change : command.environment) in_environment = in_environment || change.value == secret;
    EXPECT_TRUE(in_environment) << secret;
  }
  // And the servers really are on the command line, by name.
  size_t mentions = 0;
  // Guards against an empty result: without this count, the search above would also succeed if
  // codex_command had left the plan out of its arguments.
  for (const auto& arg : command.args) mentions += arg.starts_with("mcp_servers.remote.env_http_headers=") ? 1 : 0;
  EXPECT_EQ(mentions, 1u);
}

}  // namespace
}  // namespace aruv
