#pragma once
// The installer's command line.
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace aruv {

inline constexpr const char* kDefaultHostName = "com.aruv.browser";

enum class SetupAction { Install, Uninstall, Check };

struct SetupOptions {
  SetupAction action = SetupAction::Check;
  std::string extension_id;  // required by install; optional for check
  std::string host_name = kDefaultHostName;
  std::string user_data_dir;  // a browser profile folder of its own; empty: the browsers' usual places
  bool remove_token = false;  // uninstall only
};

// What the user sees after a usage error.
extern const char* const kSetupUsage;

// 32 letters from a to p: how Chrome writes extension ids.
bool is_extension_id(std::string_view text);
// Chrome's rule for host names: lowercase letters, digits, "_" and "."; no dot first, last or
// twice in a row.
bool is_host_name(std::string_view text);

Result<SetupOptions> parse_setup_args(const std::vector<std::string>& args);

}  // namespace aruv
