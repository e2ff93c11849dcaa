#include <gtest/gtest.h>

#include "library/definitions.h"
#include "library/display_text.h"
#include "library/review.h"

namespace aruv {
namespace {

constexpr const char* kRelativeCommand =
    "A global server needs an absolute command path. A relative one can start a different file in each folder.";
constexpr const char* kMayDecide =
    "Part of it must be hidden as a secret but may decide what runs. Move secrets to env or headers.";

struct ReviewSetup {
  AgentId agent = AgentId::Claude;
  PathStyle style = PathStyle::Posix;
  bool workspace = false;
  std::vector<std::pair<std::string, std::string>> env;
};

McpServerDefinition reviewed(const std::string& name, const char* raw_text, const ReviewSetup& setup = {}) {
  LibraryContext context;
  context.agent = setup.agent;
  context.style = setup.style;
  const bool windows = setup.style == PathStyle::Windows;
  context.home = windows ? "C:\\Users\\Me" : "/home/me";
  context.neutral_folder = windows ? "C:\\Users\\Me\\chat" : "/home/me/chat";
  auto env = setup.env;
  context.env = [env](const std::string& name) -> std::optional<std::string> {
    for (const auto& [key, value] : env) {
      if (key == name) return value;
    }
    return std::nullopt;
  };
  AgentLibrary library;
  std::optional<std::string> workspace;
  if (setup.workspace) {
    workspace = windows ? "D:\\proj" : "/proj";
    library.workspace = Result<std::string>(*workspace);
  }
  const Json raw = Json::parse(raw_text);
  add_definition(library, context, name, raw, raw, windows ? "C:\\Users\\Me\\x.json" : "/home/me/x.json", workspace);
  EXPECT_EQ(library.servers.size(), 1u) << raw_text;
  return library.servers.empty() ? McpServerDefinition{} : library.servers[0];
}

// Every planted value is absent from what the user sees.
void expect_hidden(const McpServerDefinition& def, std::initializer_list<const char*> values) {
  for (const char* value : values) {
    EXPECT_EQ(def.summary.find(value), std::string::npos) << value;
    EXPECT_EQ(def.detail.find(value), std::string::npos) << value;
    EXPECT_TRUE(def.secrets.contains(value)) << value;
  }
}

TEST(Review, NpxServerWithATokenReference) {
  auto def = reviewed("github", R"({"command": "npx", "args": ["-y", "@scope/server"],
                                    "env": {"GH_TOKEN": "${GH_TOKEN}"}})",
                      {.env = {{"GH_TOKEN", "ghp_AbCdEf0123456789AbCdEf0123456789"}}});
  EXPECT_EQ(def.summary, "stdio \u00b7 npx @scope/server");
  EXPECT_EQ(def.detail, "npx -y @scope/server\nenv: GH_TOKEN (uses ${GH_TOKEN})\ncwd: ~/chat");
  EXPECT_EQ(def.reason, std::nullopt);
  EXPECT_TRUE(def.secrets.contains("ghp_AbCdEf0123456789AbCdEf0123456789"));
}

TEST(Review, RelativeCommandPaths) {
  const char* raw = R"({"command": ".\\tools\\server.exe"})";
  EXPECT_EQ(reviewed("s", raw, {.style = PathStyle::Windows}).reason, kRelativeCommand);
  EXPECT_EQ(reviewed("s", raw, {.style = PathStyle::Windows, .workspace = true}).reason, std::nullopt);
  EXPECT_EQ(reviewed("s", raw, {.agent = AgentId::Cursor, .style = PathStyle::Windows}).reason, std::nullopt);
  EXPECT_EQ(reviewed("s", raw, {.agent = AgentId::Cursor, .style = PathStyle::Windows, .workspace = true}).reason,
            std::nullopt);
  EXPECT_EQ(reviewed("s", R"({"command": "C:\\tools\\server.exe"})", {.style = PathStyle::Windows}).reason, std::nullopt);
  EXPECT_EQ(reviewed("s", R"({"command": "C:\\tools\\server.exe"})", {.style = PathStyle::Posix}).reason, kRelativeCommand);
  EXPECT_EQ(reviewed("s", R"({"command": "bin/srv", "cwd": "/opt"})", {.agent = AgentId::Codex}).reason, std::nullopt);
  EXPECT_EQ(reviewed("s", R"({"command": "bin/srv", "cwd": "/opt"})").reason, kRelativeCommand);
}

TEST(Review, ReservedVariablesShownOthersHidden) {
  auto def = reviewed("s", R"({"command": "C:\\bin\\s.exe", "env": {"PATH": "C:\\bin", "API_KEY": "plainvalue42",
                               "ld_preload": "x.so", "MODE": "fast ${A} ${env:B:-x}"}})",
                      {.style = PathStyle::Windows});
  EXPECT_EQ(def.detail, "C:\\bin\\s.exe\nenv: API_KEY\nenv: MODE (uses ${A}, ${B})\nenv: PATH=C:\\bin\nenv: ld_preload=x.so\ncwd: ~/chat");
  expect_hidden(def, {"plainvalue42"});
  EXPECT_EQ(def.reason, std::nullopt);
  // Codex notes no references.
  auto codex = reviewed("s", R"({"command": "/bin/s", "env": {"MODE": "${A}"}, "env_vars": ["X", {"name": "Y"}, 3]})",
                        {.agent = AgentId::Codex});
  EXPECT_EQ(codex.detail, "/bin/s\nenv: MODE\nenv: X (from this computer)\nenv: Y (from this computer)\ncwd: ~/chat");
}

TEST(Review, TokensInArguments) {
  auto plain = reviewed("s", R"({"command": "/bin/s", "args": ["--token=Ab12Cd34Ef56Gh78"]})");
  EXPECT_EQ(plain.detail, "/bin/s --token=[redacted]\ncwd: ~/chat");
  EXPECT_EQ(plain.reason, std::nullopt);
  expect_hidden(plain, {"Ab12Cd34Ef56Gh78"});
  auto shell = reviewed("s", R"({"command": "/bin/s", "args": ["--token=Ab12Cd34;Ef56Gh78"]})");
  EXPECT_EQ(shell.reason, kMayDecide);
  // A known secret (from env) repeated in the command line decides what runs.
  auto repeated = reviewed("s", R"({"command": "/bin/s", "args": ["plainvalue42"], "env": {"API_KEY": "plainvalue42"}})");
  EXPECT_EQ(repeated.reason, kMayDecide);
  EXPECT_EQ(repeated.detail.find("plainvalue42"), std::string::npos);
}

TEST(Review, ReferencesWithDefaultsAreNoSecrets) {
  for (AgentId agent : {AgentId::Claude, AgentId::Codex, AgentId::Cursor}) {
    auto def = reviewed("s", R"({"command": "/bin/s", "args": ["${API_KEY:-none}", "--url=${HOST:-localhost}:${PORT:-80}"]})",
                        {.agent = agent});
    EXPECT_EQ(def.reason, std::nullopt) << def.detail;
    EXPECT_EQ(def.detail.substr(0, def.detail.find('\n')), "/bin/s ${API_KEY:-none} --url=${HOST:-localhost}:${PORT:-80}");
  }
  auto option = reviewed("s", R"({"command": "/bin/s", "args": ["--api-key", "${API_KEY:-none}"]})");
  EXPECT_EQ(option.reason, std::nullopt) << option.detail;
  EXPECT_EQ(option.detail, "/bin/s --api-key ${API_KEY:-[redacted]}\ncwd: ~/chat");
}

TEST(Review, RemoteServers) {
  auto http = reviewed("s", R"({"type": "streamable-http", "url": "https://mcp.example.com:8443/v1",
                                "headers": {"Authorization": "Bearer s3cr3tTokenValue99", "X-Id": "${ID}"}})");
  EXPECT_EQ(http.transport, Transport::Http);
  EXPECT_EQ(http.summary, "http \u00b7 mcp.example.com:8443");
  EXPECT_EQ(http.detail, "https://mcp.example.com:8443/v1\nheader: Authorization\nheader: X-Id (uses ${ID})");
  EXPECT_EQ(http.reason, std::nullopt);
  expect_hidden(http, {"Bearer s3cr3tTokenValue99", "s3cr3tTokenValue99"});
  auto codex = reviewed("s", R"({"url": "https://h.example/mcp", "env_http_headers": {"X-Key": "MY_KEY"},
                                 "bearer_token_env_var": "TOKEN_VAR"})",
                        {.agent = AgentId::Codex, .env = {{"MY_KEY", "v4lue-from-env"}, {"TOKEN_VAR", "bearer-from-env"}}});
  EXPECT_EQ(codex.detail, "https://h.example/mcp\nheader: X-Key (from env MY_KEY)\nbearer token: from env TOKEN_VAR");
  EXPECT_EQ(codex.summary, "http \u00b7 h.example");
  expect_hidden(codex, {"v4lue-from-env", "bearer-from-env"});
}

TEST(Review, EveryFindingInOrder) {
  struct Case {
    const char* name;
    const char* raw;
    ReviewSetup setup;
    std::optional<std::string> reason;
  } cases[] = {
      {"", R"({"command": "/bin/s"})", {}, "The server name is invalid."},
      {"bad name", R"({"command": "/bin/s"})", {}, "The server name is invalid."},
      {"caf\u00e9", R"({"command": "/bin/s"})", {}, "The server name is invalid."},
      {"off", R"({"command": "/bin/s", "enabled": false, "type": 3})", {.agent = AgentId::Codex},
       "Disabled in the Codex configuration."},
      {"off", R"({"command": "/bin/s", "enabled": false})", {}, std::nullopt},
      {"t", R"({"command": "/bin/s", "type": 3})", {}, "The MCP transport is unsupported."},
      {"t", R"({"command": "/bin/s", "type": "websocket"})", {}, "The MCP transport is unsupported."},
      {"t", R"({"command": "/bin/s", "url": "https://h", "type": "stdio"})", {}, std::nullopt},
      {"t", R"({"url": "https://h", "type": "stdio"})", {}, "The MCP transport is unsupported."},
      {"t", R"({"type": "sse", "url": "https://h"})", {.agent = AgentId::Codex}, "Codex does not support SSE servers."},
      {"t", R"({"type": "sse", "url": "https://h"})", {}, std::nullopt},
      {"t", R"({"url": "https://h", "bearer_token": "abcdefgh12345678"})", {.agent = AgentId::Codex},
       "Use bearer_token_env_var instead of bearer_token."},
      {"t", R"({"command": "/bin/s", "env": {"A=B": "x"}})", {}, "The environment or headers are invalid."},
      {"t", R"({"command": "/bin/s", "env": {"": "x"}})", {}, "The environment or headers are invalid."},
      {"t", R"({"command": "/bin/s", "env": {"A": 1}})", {}, "The environment or headers are invalid."},
      {"t", R"({"command": "/bin/s", "env": ["A"]})", {}, "The environment or headers are invalid."},
      {"t", R"({"url": "https://h", "headers": {"X": "a\u0000b"}})", {}, "The environment or headers are invalid."},
      {"t", R"({"url": "https://h", "http_headers": 5})", {}, "The environment or headers are invalid."},
      {"t", R"({"url": "https://h", "env_http_headers": {"X": null}})", {.agent = AgentId::Codex},
       "The environment or headers are invalid."},
      {"t", R"({"command": "/bin/s", "env": null})", {}, std::nullopt},
      {"-dash", R"({"command": "/bin/s"})", {.agent = AgentId::Cursor}, "The server name is invalid."},
      {"-dash", R"({"command": "/bin/s"})", {}, std::nullopt},
      {"t", R"({"command": "/bin/s", "envFile": ".env"})", {.agent = AgentId::Cursor},
       "envFile loads settings that cannot be reviewed here."},
      {"t", R"({"url": "https://h", "headersHelper": "x"})", {}, "headersHelper runs a command that cannot be reviewed here."},
      {"t", R"({"command": "/bin/s", "headersHelper": "x"})", {}, std::nullopt},
      {"t", R"({"type": "sse", "url": "ftp://h"})", {}, "A valid HTTP URL is required."},
      {"t", R"({"type": "sse", "url": "https://"})", {}, "A valid HTTP URL is required."},
      {"t", R"({"command": "  "})", {}, "A valid command is required."},
      {"t", R"({"command": 5, "args": ["a"]})", {}, "A valid command is required."},
      {"t", R"({"command": "/bin/s", "args": "a b"})", {}, "The command arguments are invalid."},
      {"t", R"({"command": "/bin/s", "args": ["a", 1]})", {}, "The command arguments are invalid."},
      {"t", R"({"command": "bin/s"})", {}, kRelativeCommand},
      {"t", R"({"url": "HTTPS://h"})", {}, "A valid HTTP URL is required."},
      {"t", R"({"url": "https://h/a b"})", {}, "A valid HTTP URL is required."},
      {"t", R"({"url": "http://${HOST}/x"})", {.env = {{"HOST", "h.example"}}}, std::nullopt},
      {"t", R"({"command": "/bin/s", "args": ["--api-key=Ab12 Cd34Ef56Gh78"]})", {}, kMayDecide},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reviewed(c.name, c.raw, c.setup).reason, c.reason) << c.name << " " << c.raw;
  }
}

TEST(Review, LengthLimits) {
  // Command line "/bin/x " + N bytes, then "\ncwd: ~/chat": 19 + N bytes in all.
  auto detail_of = [](size_t n) {
    return reviewed("s", ("{\"command\": \"/bin/x\", \"args\": [\"" + std::string(n, 'a') + "\"]}").c_str());
  };
  auto at_limit = detail_of(1981);
  EXPECT_EQ(at_limit.detail.size(), 2000u);
  EXPECT_EQ(at_limit.reason, std::nullopt);
  auto over = detail_of(1982);
  EXPECT_EQ(over.reason, "It is too long to review in full.");
  EXPECT_EQ(over.detail, "/bin/x " + std::string(1982, 'a') + "\ncwd: ~/cha\u2026");
  // An earlier finding wins.
  auto both = reviewed("bad name", ("{\"command\": \"/bin/x\", \"args\": [\"" + std::string(3000, 'a') + "\"]}").c_str());
  EXPECT_EQ(both.reason, "The server name is invalid.");
  auto summary = reviewed("s", ("{\"command\": \"/bin/" + std::string(200, 'b') + "\"}").c_str());
  EXPECT_EQ(summary.summary, "stdio \u00b7 " + std::string(120 - 9, 'b') + "\u2026");
}

TEST(DisplayText, EscapesControlAndInvisibleCharacters) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"\x01\x1f\x7f", "\\u{1}\\u{1f}\\u{7f}"},
      {"\xC2\x85 \xC2\xA0", "\\u{85} \xC2\xA0"},
      {"x\u200By\u202Ez\u2066w\uFEFF", "x\\u{200b}y\\u{202e}z\\u{2066}w\\u{feff}"},
      {"\u2027\u2070\u00e9", "\u2027\u2070\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_display(c.in), c.out) << c.in;
  EXPECT_EQ(cut_display("ab\u00e9", 3), "ab\u2026");
  EXPECT_EQ(cut_display("ab\u00e9", 4), "ab\u00e9");
}

TEST(Review, EscapedLinesInTheDetail) {
  auto def = reviewed("s", R"({"command": "/bin/s", "args": ["a\nb", "say \"hi\"", ""]})");
  EXPECT_EQ(def.detail, "/bin/s \"a\\nb\" \"say \\\"hi\\\"\" \"\"\ncwd: ~/chat");
}

TEST(LaunchVariables, NamesAndPrefixes) {
  for (const char* name : {"PATH", "path", "ComSpec", "LD_PRELOAD", "dyld_insert_libraries", "NPM_CONFIG_PREFIX", "UV_INDEX",
                           "_JAVA_OPTIONS", "PSModulePath"}) {
    EXPECT_TRUE(is_launch_variable(name)) << name;
  }
  for (const char* name : {"PATHS", "HOME", "LD", "NODE_ENV", "API_KEY", "PIPX_HOME"}) {
    EXPECT_FALSE(is_launch_variable(name)) << name;
  }
}

}  // namespace
}  // namespace aruv
