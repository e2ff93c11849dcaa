/*
 * Feeds lists of policy sources, each made from a browser name, a place and a JSON object, to
 * policy_refusal together with one host name. An empty result means the browser may start the
 * host; otherwise the result carries the browser, a sentence naming the policy and its place, and,
 * for a blocklist, a fix. Settings are weighed browser by browser, and within one browser the
 * order of the sources matters.
 */
#include <gtest/gtest.h>

#include "setup/browser_policy.h"

namespace aruv {
namespace {

const std::string kHost = "com.aruv.browser";

PolicySource source(const std::string& browser, const std::string& where, const Json& json) {
  return policy_from_json(browser, where, json);
}

// Within one browser the source listed first decides a setting, and an allowlist entry for the
// host beats the blocklist. In "machine allows, user blocks all" the HKLM allowlist names kHost,
// so the "*" from HKCU does not refuse it. Two browsers are not merged: Chrome's allowlist leaves
// Chromium's "*" in force.
TEST(BrowserPolicy, WhatKeepsABrowserFromStartingTheHost) {
  struct Case {
    const char* name;
    std::vector<PolicySource> sources;
    std::string refused_by;  // the browser, empty when allowed
  } cases[] = {
      {"no policy", {}, ""},
      {"per-user hosts on", {source("Chrome", "a", {{"NativeMessagingUserLevelHosts", true}})}, ""},
      {"per-user hosts off", {source("Chrome", "a", {{"NativeMessagingUserLevelHosts", false}})}, "Chrome"},
      {"all blocked", {source("Chromium", "a", {{"NativeMessagingBlocklist", {"*"}}})}, "Chromium"},
      {"ours blocked", {source("Chrome", "a", {{"NativeMessagingBlocklist", {"x.y", kHost}}})}, "Chrome"},
      {"others blocked", {source("Chrome", "a", {{"NativeMessagingBlocklist", {"x.y"}}})}, ""},
      {"all blocked, ours allowed",
       {source("Chrome", "a", {{"NativeMessagingBlocklist", {"*"}}, {"NativeMessagingAllowlist", {kHost}}})}, ""},
      {"legacy names", {source("Chrome", "a", {{"NativeMessagingBlacklist", {"*"}}, {"NativeMessagingWhitelist", {kHost}}})}, ""},
      {"legacy blocklist alone", {source("Chrome", "a", {{"NativeMessagingBlacklist", {"*"}}})}, "Chrome"},
      // The machine's setting comes first: the user's allowlist of another host does not help.
      {"machine blocks, user allows another",
       {source("Edge", "HKLM", {{"NativeMessagingBlocklist", {kHost}}}), source("Edge", "HKCU", {{"NativeMessagingAllowlist", {"o.h"}}})},
       "Edge"},
      {"machine allows, user blocks all",
       {source("Edge", "HKLM", {{"NativeMessagingAllowlist", {kHost}}}), source("Edge", "HKCU", {{"NativeMessagingBlocklist", {"*"}}})},
       ""},
      {"another browser's policy alone counts for it",
       {source("Chrome", "a", {{"NativeMessagingAllowlist", {kHost}}}), source("Chromium", "b", {{"NativeMessagingBlocklist", {"*"}}})},
       "Chromium"},
      {"wrong types are not policies", {source("Chrome", "a", {{"NativeMessagingUserLevelHosts", "no"}, {"NativeMessagingBlocklist", "*"}})}, ""},
  };
  for (const Case& c : cases) {
    auto refusal = policy_refusal(c.sources, kHost);
    // No refusal is compared as an empty browser name, so one column covers both outcomes.
    EXPECT_EQ(refusal ? refusal->browser : "", c.refused_by) << c.name;
  }
}

TEST(BrowserPolicy, TheRefusalNamesWhereAndWhat) {
  auto off = policy_refusal({source("Google Chrome", "/etc/opt/chrome/policies/managed/p.json", {{"NativeMessagingUserLevelHosts", false}})}, kHost);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->text,
            "The policy NativeMessagingUserLevelHosts is off in /etc/opt/chrome/policies/managed/p.json: Google Chrome starts "
            "no native host installed for one user, so it never starts this one.");
  // There is no allowlist here at all, and the text still says it does not name the host. The fix
  // points to the allowlist because an entry there wins even over a "*" blocklist.
  auto blocked = policy_refusal({source("Chromium", "f", {{"NativeMessagingBlocklist", {kHost}}})}, kHost);
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->text, "The policy NativeMessagingBlocklist in f blocks the host com.aruv.browser, and NativeMessagingAllowlist "
                           "does not name com.aruv.browser, so Chromium refuses to start it.");
  EXPECT_EQ(blocked->fix, "Ask your administrator to change it: add com.aruv.browser to NativeMessagingAllowlist.");
}

}  // namespace
}  // namespace aruv
