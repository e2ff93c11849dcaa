// Codex reads each "-c key=value" as TOML: every value we write must be TOML that reads back as
// the value we meant, checked here with a real TOML reader.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "agents/codex_toml.h"
#include "support/hostile_arguments.h"

namespace aruv {
namespace {

// The value of `v = text` as TOML, written back as JSON for comparison; the reader's error otherwise.
std::string read_back(const std::string& text) {
  toml::parse_result parsed = toml::parse("v = " + text);
  if (!parsed) return "error: " + std::string(parsed.error().description());
  std::ostringstream out;
  out << toml::json_formatter(parsed.table());
  return dump_json(Json::parse(out.str())["v"]);
}

TEST(TomlString, HostileTextsReadBackExactly) {
  for (const std::string& text : testing::hostile_arguments()) {
    const std::string written = toml_string(text);
    toml::parse_result parsed = toml::parse("v = " + written);
    ASSERT_TRUE(parsed) << written << ": " << parsed.error().description();
    EXPECT_EQ(parsed.table()["v"].value<std::string>(), text) << written;
  }
  EXPECT_EQ(toml_string("a\x7f" "b"), R"("a\u007fb")");
}

TEST(TomlValue, EveryJsonShape) {
  struct Case {
    const char* json;
    const char* read;  // the TOML read back, as JSON
  } cases[] = {
      {R"("x")", R"("x")"},
      {"true", "true"},
      {"30", "30"},
      {"-7", "-7"},
      {"1.5", "1.5"},
      {R"(["a","\u007f",["b"]])", "[\"a\",\"\x7f\",[\"b\"]]"},
      {R"({"b":1,"a b":"x","\"":{"c":[1]}})", R"({"\"":{"c":[1]},"a b":"x","b":1})"},
      // TOML has no null: it is left out of arrays and tables.
      {R"([1,null,2])", "[1,2]"},
      {R"({"a":null,"b":true})", R"({"b":true})"},
      {"null", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_back(toml_value(Json::parse(c.json))), c.read) << c.json;
  EXPECT_EQ(toml_string_list({"a", "\"]\nsandbox_mode = \"danger-full-access\""}),
            R"(["a","\"]\nsandbox_mode = \"danger-full-access\""])");
}

}  // namespace
}  // namespace aruv
