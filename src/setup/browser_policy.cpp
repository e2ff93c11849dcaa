/*
 * Collects the administrator's native messaging policies as a list of sources and decides from it
 * whether a browser would refuse the host. read_policies picks the registry or the Linux policy
 * folders and appends the sources in order of precedence; policy_refusal then takes, for each
 * browser and each policy, the first source that sets it. The order of the list is therefore part
 * of the result. An empty optional means "not set", which differs from a false flag or a list that
 * is set but has no entries.
 */
#include "setup/browser_policy.h"

#include <algorithm>

#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/policy_registry.h"
#include "platform/registry.h"
#include "setup/system_root.h"

namespace aruv {

namespace {

constexpr const char* kUserLevel = "NativeMessagingUserLevelHosts";
constexpr const char* kAllow = "NativeMessagingAllowlist";
constexpr const char* kBlock = "NativeMessagingBlocklist";
// The names Chrome read before the current ones, still honoured.
constexpr const char* kAllowLegacy = "NativeMessagingWhitelist";
constexpr const char* kBlockLegacy = "NativeMessagingBlacklist";

struct PolicyFolder {
  const char* browser;
  const char* folder;
};
// The two folders named "Chromium" count as one browser in policy_refusal, so a policy set in the
// first folder hides the same policy in the second.
constexpr PolicyFolder kLinuxPolicyFolders[] = {
    {"Google Chrome", "/etc/opt/chrome/policies/managed"},
    {"Chromium", "/etc/chromium/policies/managed"},
    {"Chromium", "/etc/chromium-browser/policies/managed"},
};
struct PolicyKey {
  const char* browser;
  const char* key;
};
constexpr PolicyKey kWindowsPolicyKeys[] = {
    {"Google Chrome", "Software\\Policies\\Google\\Chrome"},
    {"Chromium", "Software\\Policies\\Chromium"},
    {"Microsoft Edge", "Software\\Policies\\Microsoft\\Edge"},
};

// The legacy name is tried only when the current key is absent, not when it holds something other
// than a list. Items that are not text are dropped: [1, "a"] gives {"a"}, and [1] gives a list
// that is set but empty.
std::optional<std::vector<std::string>> text_list(const Json& json, const char* key, const char* legacy) {
  const Json* list = member(json, key);
  if (!list) list = member(json, legacy);
  if (!list || !list->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const Json& item : *list) {
    if (item.is_string()) texts.push_back(item.get<std::string>());
  }
  return texts;
}

// An unset list holds nothing, so callers need no test of their own. Entries are compared whole,
// and "*" has no special meaning here: callers ask for it by name.
bool holds(const std::optional<std::vector<std::string>>& list, const std::string& text) {
  return list && std::find(list->begin(), list->end(), text) != list->end();
}

Status read_linux(std::vector<PolicySource>& sources) {
  for (const PolicyFolder& entry : kLinuxPolicyFolders) {
    const std::string folder = system_path(entry.folder);
    auto names = platform::folder_names(folder);
    if (!names) continue;  // no such folder: no policies
    // The first source that sets a policy wins, so a.json must come before b.json whatever order
    // the folder lists them in.
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
      if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
      const std::string file = platform::join_path(folder, name);
      auto text = platform::read_file(file);
      // An unreadable file is passed over like a malformed one; this function returns success in
      // every case.
      if (!text) continue;
      auto json = parse_json(*text);
      if (!json || !json->is_object()) continue;  // Chrome ignores such a file too
      // Added even when the file sets none of the three policies. Such a source changes no verdict
      // but does count in the size of the list.
      sources.push_back(policy_from_json(entry.browser, file, *json));
    }
  }
  return {};
}

Status read_windows(std::vector<PolicySource>& sources) {
  // The machine's hive goes first, so its value hides the user's for the same policy.
  for (auto hive : {platform::RegistryHive::LocalMachine, platform::RegistryHive::CurrentUser}) {
    for (const PolicyKey& entry : kWindowsPolicyKeys) {
      PolicySource source{entry.browser, std::string(platform::hive_name(hive)) + "\\" + entry.key, {}, {}, {}};
      auto user_level = platform::registry_dword(hive, entry.key, kUserLevel);
      ARUV_TRY(user_level);
      if (*user_level) source.user_level_hosts = **user_level != 0;
      // `out` points into `source`, so one loop body fills both lists. The legacy subkey is read
      // only when the current one gives no list.
      for (auto [name, legacy, out] : {std::tuple{kAllow, kAllowLegacy, &source.allowlist},
                                       std::tuple{kBlock, kBlockLegacy, &source.blocklist}}) {
        auto texts = platform::registry_texts(hive, std::string(entry.key) + "\\" + name);
        ARUV_TRY(texts);
        if (!*texts) {
          texts = platform::registry_texts(hive, std::string(entry.key) + "\\" + legacy);
          ARUV_TRY(texts);
        }
        if (*texts) *out = **texts;
      }
      // A key that sets none of the three policies leaves no source behind.
      if (source.user_level_hosts || source.allowlist || source.blocklist) sources.push_back(std::move(source));
    }
  }
  return {};
}

}  // namespace

PolicySource policy_from_json(const std::string& browser, const std::string& where, const Json& json) {
  PolicySource source{browser, where, {}, {}, {}};
  if (const Json* user_level = member(json, kUserLevel); user_level && user_level->is_boolean()) {
    source.user_level_hosts = user_level->get<bool>();
  }
  source.allowlist = text_list(json, kAllow, kAllowLegacy);
  source.blocklist = text_list(json, kBlock, kBlockLegacy);
  return source;
}

std::optional<PolicyRefusal> policy_refusal(const std::vector<PolicySource>& sources, const std::string& host_name) {
  std::vector<std::string> browsers;
  for (const PolicySource& source : sources) {
    if (std::find(browsers.begin(), browsers.end(), source.browser) == browsers.end()) browsers.push_back(source.browser);
  }
  for (const std::string& browser : browsers) {
    const PolicySource* user_level = nullptr;
    const PolicySource* allow = nullptr;
    const PolicySource* block = nullptr;
    // Each policy finds its source separately: the allowlist may come from one file and the
    // blocklist from another. Lists of several sources are not merged; a later one is ignored.
    for (const PolicySource& source : sources) {
      if (source.browser != browser) continue;
      if (!user_level && source.user_level_hosts) user_level = &source;
      if (!allow && source.allowlist) allow = &source;
      if (!block && source.blocklist) block = &source;
    }
    const std::string ask = "Ask your administrator to change it";
    // Tested before the lists, because naming the host in the allowlist does not lift this policy.
    if (user_level && !*user_level->user_level_hosts) {
      return PolicyRefusal{browser,
                           "The policy " + std::string(kUserLevel) + " is off in " + user_level->where + ": " + browser +
                               " starts no native host installed for one user, so it never starts this one.",
                           ask + " (or to install the host for every user)."};
    }
    // An allowlist entry outweighs the blocklist: with "*" blocked and the host allowed by name
    // there is no refusal; with "*" blocked and no allowlist there is one. An allowlist without a
    // blocklist refuses nothing.
    const bool allowed = allow && holds(allow->allowlist, host_name);
    if (block && !allowed && (holds(block->blocklist, "*") || holds(block->blocklist, host_name))) {
      const bool all = holds(block->blocklist, "*");
      return PolicyRefusal{browser,
                           "The policy " + std::string(kBlock) + " in " + block->where + " blocks " +
                               (all ? std::string("every native host") : "the host " + host_name) + ", and " +
                               std::string(kAllow) + " does not name " + host_name + ", so " + browser +
                               " refuses to start it.",
                           ask + ": add " + host_name + " to " + kAllow + "."};
    }
  }
  return std::nullopt;
}

Result<std::vector<PolicySource>> read_policies() {
  std::vector<PolicySource> sources;
  if (platform::has_registry()) {
    ARUV_TRY(read_windows(sources));
  } else {
    ARUV_TRY(read_linux(sources));
  }
  return sources;
}

}  // namespace aruv
