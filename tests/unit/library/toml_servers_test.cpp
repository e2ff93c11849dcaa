#include <gtest/gtest.h>

#include <array>

#include "library/fingerprint.h"
#include "library/toml_servers.h"

namespace aruv {
namespace {

using TomlRead = Result<std::vector<TomlServerEntry>>;

// The problem text a read ends with; empty when it read.
std::string problem_of(const TomlRead& read) { return read.ok() ? std::string() : read.error().message; }

const TomlServerEntry& only_entry(const TomlRead& servers) {
  static const TomlServerEntry none;
  if (!servers.ok()) {
    ADD_FAILURE() << servers.error().message;
    return none;
  }
  EXPECT_EQ(servers->size(), 1u);
  return servers->empty() ? none : servers->front();
}

TEST(TomlServers, NextVersionSyntaxIsAccepted) {
  const std::string text =
      "[mcp_servers.s]\n"
      "env = {\n"
      "  ESC = \"\\e[0m\",\n"
      "  HEX = \"\\x41\\xe9\",\n"
      "}\n"
      "at = 07:32\n"
      "when = 1979-05-27 07:32\n";
  const TomlRead servers = parse_toml_servers(text);
  const auto& entry = only_entry(servers);
  EXPECT_EQ(entry.name, "s");
  EXPECT_EQ(entry.raw, Json::parse(R"({"env": {"ESC": "\u001b[0m", "HEX": "A\u00e9"},
                                       "at": "07:32", "when": "1979-05-27 07:32"})"));
  EXPECT_EQ(entry.typed["at"], Json::parse(R"(["datetime", "07:32"])"));
}

TEST(TomlServers, PlainAndTypedConversions) {
  const std::string text =
      "[mcp_servers.s]\n"
      "hex = 0x1F\n"
      "oct = 0o17\n"
      "bin = 0b101\n"
      "dec = +1_000\n"
      "half = 1.50\n"
      "inf = -inf\n"
      "on = true\n"
      "list = [1, \"a\"]\n"
      "stamp = 2024-01-02T03:04:05Z\n"
      "name = \"caf\u00e9 \u2603\"\n";
  const TomlRead servers = parse_toml_servers(text);
  const auto& entry = only_entry(servers);
  EXPECT_EQ(entry.raw, Json::parse(R"({"hex": 31, "oct": 15, "bin": 5, "dec": 1000, "half": 1.5, "inf": null,
      "on": true, "list": [1, "a"], "stamp": "2024-01-02T03:04:05Z", "name": "caf\u00e9 \u2603"})"));
  EXPECT_EQ(entry.typed, Json::parse(R"({"hex": ["integer", 16, "0x1F"], "oct": ["integer", 8, "0o17"],
      "bin": ["integer", 2, "0b101"], "dec": ["integer", 10, "+1_000"], "half": ["float", "1.50"],
      "inf": ["float", "-inf"], "on": true, "list": ["array", [["integer", 10, "1"], "a"]],
      "stamp": ["datetime", "2024-01-02T03:04:05Z"], "name": "caf\u00e9 \u2603"})"));
}

TEST(TomlServers, ColumnsCountCharactersNotBytes) {
  // Multi-byte text before a number on the same line must not shift the slice.
  const TomlRead servers = parse_toml_servers("[mcp_servers.s]\nx = { a = \"\u00e9\u00e9\u2603\", b = 0x2A }\n");
  const auto& entry = only_entry(servers);
  EXPECT_EQ(entry.typed["x"]["b"], Json::parse(R"(["integer", 16, "0x2A"])"));
}

TEST(TomlServers, DocumentShapes) {
  struct Case {
    const char* text;
    std::string problem;
    std::vector<std::string> names;
  } cases[] = {
      // The texts users see, spelled out.
      {"mcp_servers = 3\n", "Expected an mcp_servers table.", {}},
      {"mcp_servers = [1]\n", "Expected an mcp_servers table.", {}},
      {"[other]\nx = 1\n", "", {}},
      {"[mcp_servers.b]\n[mcp_servers.a]\n", "", {"a", "b"}},
      {"[mcp_servers.broken\n", "Invalid TOML MCP configuration.", {}},
      {"a = 1\na = 2\n", kInvalidToml, {}},
      // Exact key only.
      {"[MCP_SERVERS.a]\n", "", {}},
  };
  for (const auto& c : cases) {
    const TomlRead servers = parse_toml_servers(c.text);
    EXPECT_EQ(problem_of(servers), c.problem) << c.text;
    std::vector<std::string> names;
    if (servers.ok())
      for (const auto& e : *servers) names.push_back(e.name);
    EXPECT_EQ(names, c.names) << c.text;
  }
}

// A document that does not read says where it went wrong, whichever check found it: the line,
// the column in characters and the byte offset of the fault.
TEST(TomlServers, ProblemsSayWhereTheFaultIs) {
  struct Case {
    const char* name;
    std::string text;
    std::string problem;
    TextPosition at;
  } cases[] = {
      {"key defined twice", "a = 1\na = 2\n", kInvalidToml, {2, 5, 10}},  // the reader stops at the second value
      {"junk after a value", "[mcp_servers.s]\nx = \"\u00e9\u00e9\" y\n", kInvalidToml, {2, 10, 27}},
      {"non-ASCII in a bare key", "x = 1\n[mcp_servers.caf\u00e9]\n", kInvalidToml, {2, 17, 22}},
      {"non-ASCII after a line-ending backslash", "x = \"\"\"a\\\n  \u00e9\"\"\"\n", kInvalidToml, {2, 3, 12}},
      {"string open at the end", "x = 1\ny = \"open", kInvalidToml, {2, 10, 15}},
      {"a control character", "x = 1\ny = \x01\n", kInvalidToml, {2, 5, 10}},
      {"servers that are no table", "# servers\nmcp_servers = [1]\n", kServersNotATable, {2, 15, 24}},
  };
  for (const auto& c : cases) {
    const TomlRead read = parse_toml_servers(c.text);
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error().message, c.problem) << c.name;
    ASSERT_TRUE(read.error().position) << c.name;
    const TextPosition& at = *read.error().position;
    EXPECT_EQ((std::array<size_t, 3>{at.line, at.column, at.offset}),
              (std::array<size_t, 3>{c.at.line, c.at.column, c.at.offset}))
        << c.name;
  }
}

TEST(TomlServers, NonAsciiOnlyInsideStringsAndComments) {
  struct Case {
    const char* text;
    bool taken;
  } cases[] = {
      {"[mcp_servers.a]\ncommand = \"caf\u00e9\"  # caf\u00e9\nx = 'caf\u00e9'\n", true},
      {"x = \"\"\"\ncaf\u00e9 \\\"\"\"\"\ny = '''\u0489'''\n", true},
      {"x = \"\\\"\u0489\"\n", true},
      {"[mcp_servers.caf\u00e9]\n", false},
      {"x = 1.5\u00e9\n", false},
      {"x = 1979-05-27\u0489\n", false},
      {"x = \"a\"\u2c70\n", false},
      {"x = \"\"\"a\\\n  \u00e9\"\"\"\n", false},
      {"x = \"\"\"a\\  \r\n\n\t\u00e9\"\"\"\n", false},
      {"x = \"open\u00e9\ny = 1\n", false},
      {"x = \"\"\"\\\u00e941\"\"\"\n", false},  // as ASCII this reads as the escape \x41
      {"x = \"\\ \u00e9\"\n", false},
      {"x = [0\x01\"\u00e9\"]\n", false},
      {"sZ=-p\"\u0430", false},              // a quote inside a bare value opens no string
      {"x = \"open at the end \u00e9", false},  // nor does a string left open
      {"x = [\n  \"\u00e9\",\n\t'\u00e9' ]\ny = { a = \"\u00e9\" }\n\"k\u00e9y\".\"z\u00e9\" = 1\n", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toml_reader_can_take(c.text), c.taken) << c.text;
    if (!c.taken) {
      EXPECT_EQ(problem_of(parse_toml_servers(c.text)), kInvalidToml) << c.text;
    }
  }
}

// One document per way of nesting tables and arrays, at the deepest JSON allows and one level
// past it: the first is read, the second refused as JSON's would be, and none crashes the reader
// or the conversion (50,000 levels was a crash).
std::string nested(const std::string& form, size_t depth) {
  std::string out;
  if (form == "header") {
    // root, mcp_servers, s, then one table per part.
    out = "[mcp_servers.s";
    for (size_t i = 3; i < depth; ++i) out += ".a";
    out += "]\nx = 1\n";
  } else if (form == "array header") {
    out = "[[mcp_servers.s";
    for (size_t i = 4; i < depth; ++i) out += ".a";
    out += "]]\nx = 1\n";
  } else if (form == "dotted key") {
    out = "[mcp_servers.s]\n";
    for (size_t i = 3; i < depth; ++i) out += "a.";
    out += "x = 1\n";
  } else if (form == "quoted dotted key") {
    out = "mcp_servers.s.";
    for (size_t i = 3; i < depth; ++i) out += "\"a.b\".";
    out += "x = 1\n";
  } else if (form == "inline tables") {
    // Dotted keys inside inline tables, which the reader does not count as nesting.
    out = "[mcp_servers.s]\nx = { ";
    for (size_t i = 4; i < depth; ++i) out += "a.";
    out += "b = 1 }\n";
  } else if (form == "arrays under headers") {
    const size_t arrays = 200;  // within the reader's own bound for values
    out = "[mcp_servers.s";
    for (size_t i = 3 + arrays; i < depth; ++i) out += ".a";
    out += "]\nx = " + std::string(arrays, '[') + std::string(arrays, ']') + "\n";
  }
  return out;
}

TEST(TomlServers, NestingIsBoundedInEveryForm) {
  for (const char* form : {"header", "array header", "dotted key", "quoted dotted key", "inline tables",
                           "arrays under headers"}) {
    const TomlRead deepest = parse_toml_servers(nested(form, kMaxJsonDepth));
    ASSERT_EQ(problem_of(deepest), "") << form;
    EXPECT_EQ(deepest->size(), 1u) << form;
    EXPECT_EQ(problem_of(parse_toml_servers(nested(form, kMaxJsonDepth + 1))), kInvalidToml) << form;
    EXPECT_EQ(problem_of(parse_toml_servers(nested(form, 50000))), kInvalidToml) << form;
  }
  // Arrays of tables extended by later headers nest deeper than any one line shows.
  std::string extended;
  std::string path = "mcp_servers.s";
  for (int i = 0; i < 260; ++i) {
    path += ".a";
    extended.append("[[").append(path).append("]]\n");
  }
  EXPECT_EQ(problem_of(parse_toml_servers(extended)), kInvalidToml);
  // Dots inside strings, numbers and comments are no nesting.
  std::string flat = "[mcp_servers.s]\n";
  for (int i = 0; i < 600; ++i) flat += "k" + std::to_string(i) + " = \"" + std::string(600, '.') + "\" # . . .\n";
  flat += "f = 1.5\nd = 1979-05-27T07:32:00.5\n'a.b.c' = [\"[\", '{', \"\"\"\n[x.y.z]\n\"\"\"]\n";
  const TomlRead servers = parse_toml_servers(flat);
  ASSERT_EQ(problem_of(servers), "");
  EXPECT_EQ(servers->at(0).raw["a.b.c"][2], "[x.y.z]\n");
}

TEST(TomlServers, IntegersBeyondSixtyFourBitsBecomeNull) {
  struct Case {
    const char* value;
    Json raw;
    int radix;
  } cases[] = {
      {"9223372036854775807", Json(INT64_MAX), 10},
      {"9223372036854775808", Json(nullptr), 10},
      {"-9223372036854775808", Json(INT64_MIN), 10},
      {"-9223372036854775809", Json(nullptr), 10},
      {"+99_999_999_999_999_999_999", Json(nullptr), 10},
      {"0x7FFFFFFFFFFFFFFF", Json(INT64_MAX), 16},
      {"0x8000000000000000", Json(nullptr), 16},
      {"0o1777777777777777777777", Json(nullptr), 8},
      {"0b1111111111111111111111111111111111111111111111111111111111111111", Json(nullptr), 2},
      // Fits, but is a longer text than the reader takes.
      {"0x00000000000000000000000000000000000000000000000000000000000000000000000000001F", Json(31), 16},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("[mcp_servers.s]\ncommand = \"run\"\nbig = ") + c.value +
                             "\nlist = [1, " + c.value + ", { n = " + c.value + " }]\nafter = 2\n";
    const TomlRead servers = parse_toml_servers(text);
    const auto& entry = only_entry(servers);
    EXPECT_EQ(entry.raw["big"], c.raw) << c.value;
    EXPECT_EQ(entry.raw["list"], Json::array({1, c.raw, Json{{"n", c.raw}}})) << c.value;
    EXPECT_EQ(entry.raw["after"], 2) << c.value;
    EXPECT_EQ(entry.raw["command"], "run") << c.value;
    EXPECT_EQ(entry.typed["big"], Json::array({"integer", c.radix, c.value})) << c.value;
  }
  // A key of digits, a string of digits and a date stay what they are.
  const TomlRead kept = parse_toml_servers(
      "[mcp_servers.s]\n99999999999999999999 = \"99999999999999999999\"\nd = 1979-05-27\n");
  const auto& entry = only_entry(kept);
  EXPECT_EQ(entry.raw, Json::parse(R"({"99999999999999999999": "99999999999999999999", "d": "1979-05-27"})"));
  // Not integers as TOML spells them: still invalid.
  for (const char* bad : {"x = 099999999999999999999\n", "x = 9__99999999999999999999\n", "x = -0x8000000000000000000\n"})
    EXPECT_EQ(problem_of(parse_toml_servers(bad)), kInvalidToml) << bad;
}

TEST(TomlServers, FloatsBeyondADoubleBecomeNull) {
  const std::string digits(5000, '7');
  struct Case {
    std::string value;
    Json raw;
  } cases[] = {
      {"1e400", Json(nullptr)},
      {"-1e400", Json(nullptr)},
      {"+1.5E+309", Json(nullptr)},
      {"1_000e3_08", Json(nullptr)},
      {digits + ".5", Json(nullptr)},
      // Within range: the value; a text longer than the reader takes is still read.
      {"1e-400", Json(0.0)},
      {"1.7976931348623157e308", Json(1.7976931348623157e308)},
      {"0." + std::string(200, '5'), Json(0.5555555555555556)},
      {"2.5", Json(2.5)},
  };
  for (const auto& c : cases) {
    const std::string text = "[mcp_servers.s]\ncommand = \"run\"\nbig = " + c.value + "\nlist = [1, " + c.value +
                             ", { n = " + c.value + " }]\nafter = 2\n";
    const TomlRead servers = parse_toml_servers(text);
    const auto& entry = only_entry(servers);
    const std::string label = c.value.substr(0, 30);
    EXPECT_EQ(entry.raw["big"], c.raw) << label;
    EXPECT_EQ(entry.raw["list"], Json::array({1, c.raw, Json{{"n", c.raw}}})) << label;
    EXPECT_EQ(entry.raw["after"], 2) << label;
    EXPECT_EQ(entry.typed["big"], Json::array({"float", c.value})) << label;
  }
  // An integer of 5,000 digits is an integer beyond 64 bits.
  const TomlRead wide_read = parse_toml_servers("[mcp_servers.s]\nbig = " + digits + "\n");
  const auto& wide = only_entry(wide_read);
  EXPECT_EQ(wide.raw["big"], Json(nullptr));
  // Not floats as TOML spells them: still invalid.
  for (const char* bad : {"x = 1e\n", "x = .5e400\n", "x = 01e400\n", "x = 1__0e400\n", "x = 1e400.5\n"})
    EXPECT_EQ(problem_of(parse_toml_servers(bad)), kInvalidToml) << bad;
}

std::string fingerprint_of(const char* toml, ConfigScope scope = ConfigScope::Global) {
  const auto servers = parse_toml_servers(toml);
  const auto& entry = servers->at(0);
  return definition_fingerprint(scope, entry.name, entry.typed);
}

TEST(Fingerprint, SpellingNameAndScopeMatterFileLayoutDoesNot) {
  const std::string base = fingerprint_of("[mcp_servers.s]\nt = 31\n");
  EXPECT_EQ(base.size(), 64u);
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(fingerprint_of("[mcp_servers.s]\nt = 31\n"), base);
  EXPECT_EQ(fingerprint_of("# comment\nmodel = \"x\"\n\n[mcp_servers.s]\nt   =   31   # why\n"), base);
  EXPECT_NE(fingerprint_of("[mcp_servers.s]\nt = 0x1F\n"), base);
  EXPECT_NE(fingerprint_of("[mcp_servers.s]\nt = 31\n", ConfigScope::Workspace), base);
  EXPECT_NE(fingerprint_of("[mcp_servers.r]\nt = 31\n"), base);
  EXPECT_NE(fingerprint_of("[mcp_servers.s]\nt = 1.5\n"), fingerprint_of("[mcp_servers.s]\nt = 1.50\n"));
  EXPECT_NE(fingerprint_of("[mcp_servers.s]\nt = [1]\n"), fingerprint_of("[mcp_servers.s]\nt = 1\n"));
}

TEST(Fingerprint, DigestOfTheCompactForm) {
  // SHA-256 of the compact texts, computed independently with sha256sum.
  EXPECT_EQ(definition_fingerprint(ConfigScope::Global, "s", Json::parse(R"({"a": 1})")),
            "cd0b13e10f92cfbd80123374f1df26153f3cfa823d27e2517dae77c4eab42f37");
  // Keys in byte order, non-ASCII as UTF-8, controls as \u00XX except the short escapes, ".0" kept.
  EXPECT_EQ(definition_fingerprint(ConfigScope::Workspace, "n", Json::parse("{\"b\": 1.0, \"a\": \"\u00e9\\u0001\\n\"}")),
            "beba66bbb55791dc41bad5adaeaf2656c9793bd444df93165987e394d7ee6044");
}

}  // namespace
}  // namespace aruv
