#pragma once
// What can stop a browser from starting a per-user native host at all: the administrator's
// NativeMessagingUserLevelHosts, NativeMessagingAllowlist and NativeMessagingBlocklist policies.
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace aruv {

struct PolicySource {
  std::string browser;  // "Google Chrome", "Chromium"
  std::string where;    // the file or registry key that sets them
  std::optional<bool> user_level_hosts;
  std::optional<std::vector<std::string>> allowlist;
  std::optional<std::vector<std::string>> blocklist;
};

// The policies of one managed policy file's JSON (the legacy Whitelist/Blacklist names too).
PolicySource policy_from_json(const std::string& browser, const std::string& where, const Json& json);

struct PolicyRefusal {
  std::string browser;
  std::string text;
  std::string fix;
};

// The first browser whose policies keep it from starting the host `host_name`. For each
// policy the first source that sets it counts (the machine's before the user's).
std::optional<PolicyRefusal> policy_refusal(const std::vector<PolicySource>& sources, const std::string& host_name);

// This machine's: Linux the managed policy folders of Chrome and Chromium, Windows the policy keys
// under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
Result<std::vector<PolicySource>> read_policies();

}  // namespace aruv
