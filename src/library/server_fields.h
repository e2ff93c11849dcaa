#pragma once
// One MCP server entry read once into fields: what it runs (command, args, env, cwd) or where it
// connects (url, headers), the settings that only travel on, and what the review needs to know
// of members that are set but cannot be used. Members of the wrong type read as absent, with a
// flag where the review must tell "absent" from "unusable".
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.h"

namespace aruv {

// One member of a name-to-text map. `text` is empty when the value is not a text: the name still
// counts (a server that sets a variable to a number still sets it) and keeps its position.
struct NamedEntry {
  std::string name;
  std::optional<std::string> text;
};

struct ServerFields {
  std::optional<std::string> command;
  bool args_set = false;         // "args" is there, whatever its value (null included)
  bool args_all_text = true;     // ... and is a list of texts only
  std::vector<std::string> args;  // the text arguments, in order
  std::vector<NamedEntry> env;    // in key order
  std::optional<std::string> cwd;
  std::vector<std::string> env_vars;  // names to pass on: texts, and the "name" of objects
  std::optional<std::string> url;
  std::vector<NamedEntry> headers;
  std::vector<NamedEntry> http_headers;
  std::vector<NamedEntry> env_http_headers;  // header name, variable
  std::optional<std::string> bearer_token_env_var;
  // Codex settings passed on as they are written (not null): timeouts and tool lists.
  std::vector<std::pair<std::string, Json>> settings;

  // Read for the review only.
  bool type_set = false;
  std::optional<std::string> type;  // when "type" is a text
  std::optional<bool> enabled;      // when "enabled" is a boolean
  bool bearer_token_set = false;
  std::optional<std::string> bearer_token;  // when it is a text
  bool env_file_set = false;
  bool headers_helper_set = false;
  // env, headers, http_headers or env_http_headers holds something other than an object (null
  // counts as unset).
  bool map_not_object = false;
};

// Anything but an object reads as an empty entry.
ServerFields read_server_fields(const Json& entry);

}  // namespace aruv
