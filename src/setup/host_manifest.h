#pragma once
// The native-messaging manifest: how Chrome finds the host and which extensions may start it.
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace aruv {

struct HostManifest {
  std::string name;
  std::string description;
  std::string path;  // the host program, absolute
  std::string type;  // "stdio"
  std::vector<std::string> allowed_origins;
  // Top-level keys written more than once: a JSON reader may take either value, and Chrome's
  // is not ours.
  std::vector<std::string> repeated_keys;
};

// "chrome-extension://ID/".
std::string extension_origin(std::string_view extension_id);

// The manifest for one extension, as the file's text (indented, ending with a newline).
std::string manifest_text(const std::string& host_name, const std::string& binary_path, const std::string& extension_id);

// Reads a manifest's fields back; a missing or mistyped field is an error naming it.
Result<HostManifest> parse_manifest(std::string_view text);

}  // namespace aruv
