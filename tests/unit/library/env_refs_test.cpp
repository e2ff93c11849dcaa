/*
 * Finds `${NAME}` references in a text and replaces them with what a lookup callback returns,
 * first on plain strings and then on a server definition held as JSON. The lookups here are small
 * lambdas, so no case depends on the real environment. Expansion also fills a SecretSet that the
 * caller passes in, and the tests check it next to the expanded text.
 */
#include <gtest/gtest.h>

#include <map>

#include "library/env_refs.h"

namespace aruv {
namespace {

TEST(FindEnvRefs, FormsAndTheirEdges) {
  struct Case {
    const char* text;
    std::vector<std::string> names;  // "name|fallback", "!" before a name that is no identifier
  } cases[] = {
      {"${A}${b_2}", {"A", "b_2"}},
      {"x${env:HOME}y", {"HOME"}},
      {"${A:-}", {"A|"}},
      {"${A:-x:-y}", {"A|x:-y"}},
      {"${env:A:-d}", {"A|d"}},
      {"$${A}", {"A"}},
      {"${A:-${B}}", {"A|${B"}},  // the first "}" closes
      {"${}", {"!"}},
      {"${1A}", {"!1A"}},
      {"${A-B}", {"!A-B"}},
      {"${A.B}", {"!A.B"}},
      {"${A", {}},
      {"${A}${B", {"A"}},  // an unclosed reference ends the scan
      {"$A {A}", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (const auto& ref : find_env_refs(c.text)) {
      // Folds a reference into one string so that a row can list plain names. An empty fallback
      // still adds the bar, which keeps "${A:-}" ("A|") apart from "${A}" ("A").
      std::string shown = (ref.is_identifier ? "" : "!") + ref.name;
      if (ref.fallback) shown += "|" + *ref.fallback;
      names.push_back(shown);
      // The range is half-open: begin is at the "$" and end is one past the "}". For "$${A}" that
      // is 1 and 5, because the first "$" stays ordinary text.
      EXPECT_EQ(std::string_view(c.text).substr(ref.begin, 2), "${") << c.text;
      EXPECT_EQ(c.text[ref.end - 1], '}') << c.text;
    }
    EXPECT_EQ(names, c.names) << c.text;
  }
}

TEST(ExpandEnvRefs, OnePassSetUnsetDefaultsAndTheToken) {
  // The token is present in both spellings, so the rows that leave it unexpanded or take its
  // default show a refusal, not an unset variable.
  const std::map<std::string, std::string> vars = {
      {"HOME", "/home/u"}, {"LOOP", "${HOME}"}, {"EMPTY", ""}, {"ARUV_BROWSER_TOKEN", "tok"}, {"aruv_browser_token", "tok"}};
  VariableLookup env = [&](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  struct Case {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"${HOME}/x", "/home/u/x"},
      {"${env:HOME}", "/home/u"},
      {"${LOOP}", "${HOME}"},  // a value is never expanded again
      {"${EMPTY:-d}", ""},      // set but empty is set
      {"${UNSET:-d}", "d"},
      {"${UNSET}", "${UNSET}"},
      {"${1A:-d}", "${1A:-d}"},
      {"${ARUV_BROWSER_TOKEN}", "${ARUV_BROWSER_TOKEN}"},
      {"${aruv_browser_token:-none}", "none"},
      {"${env:Aruv_Browser_Token:-none}", "none"},
      {"a${HOME}b${UNSET:-c}d", "a/home/ubcd"},
  };
  for (const auto& c : cases) {
    // A new set for each row, so nothing recorded by one expansion can show up in the next.
    SecretSet secrets;
    EXPECT_EQ(expand_env_refs(c.text, env, secrets), c.expanded) << c.text;
    EXPECT_FALSE(secrets.contains("tok")) << c.text;
  }
}

TEST(ExpandEnvRefs, ValuesOfSecretNamedVariablesBecomeSecrets) {
  VariableLookup env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "API_KEY") return "Bearer sk-live-123456";
    if (name == "PORT") return "8080";
    return std::nullopt;
  };
  SecretSet secrets;
  EXPECT_EQ(expand_env_refs("${API_KEY} ${PORT}", env, secrets), "Bearer sk-live-123456 8080");
  // The value is kept both whole and without its "Bearer " prefix, so the bare key is recognised
  // as well.
  EXPECT_TRUE(secrets.contains("Bearer sk-live-123456"));
  EXPECT_TRUE(secrets.contains("sk-live-123456"));
  EXPECT_FALSE(secrets.contains("8080"));
}

TEST(ExpandDefinition, OnlyTheLaunchMembersAndNeverTheKeys) {
  VariableLookup env = [](const std::string& name) -> std::optional<std::string> {
    return name == "V" ? std::optional<std::string>("v") : std::nullopt;
  };
  SecretSet secrets;
  // The references sit in values, in a key, in an object nested inside "args" and in
  // "description", which is not a launch member.
  const Json raw = {{"command", "${V}"},
                    {"args", {"${V}", 1, {{"k", "${V}"}}}},
                    {"env", {{"${V}", "${V}"}}},
                    {"url", "http://${V}/"},
                    {"headers", {{"H", "${V}"}}},
                    {"description", "${V}"}};
  const Json expanded = expand_definition(raw, env, secrets);
  const Json expected = {{"command", "v"},
                         {"args", {"v", 1, {{"k", "v"}}}},
                         {"env", {{"${V}", "v"}}},
                         {"url", "http://v/"},
                         {"headers", {{"H", "v"}}},
                         {"description", "${V}"}};
  EXPECT_EQ(expanded, expected);
  // A definition that is a bare string instead of an object comes back as it was.
  EXPECT_EQ(expand_definition(Json("${V}"), env, secrets), Json("${V}"));
}

}  // namespace
}  // namespace aruv
