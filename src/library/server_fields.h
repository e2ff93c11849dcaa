#pragma once
// One MCP server entry read once into fields: what it runs (command, args, env, cwd) or where it
// connects (url, headers), and the settings that only travel on. Members of the wrong type read as
// absent; the review says why such an entry cannot be used.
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
  std::vector<std::string> args;     // the text arguments, in order
  std::vector<NamedEntry> env;       // in key order
  std::optional<std::string> cwd;
  std::vector<std::string> env_vars;  // names to pass on: texts, and the "name" of objects
  std::optional<std::string> url;
  std::vector<NamedEntry> http_headers;
  std::vector<NamedEntry> env_http_headers;  // header name, variable
  std::optional<std::string> bearer_token_env_var;
  // Codex settings passed on as they are written (not null): timeouts and tool lists.
  std::vector<std::pair<std::string, Json>> settings;
};

// Anything but an object reads as an empty entry.
ServerFields read_server_fields(const Json& entry);

}  // namespace aruv
