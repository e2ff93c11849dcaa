#pragma once
// What a definition would run or connect to, as the lines of its detail with every secret
// hidden, and the label of its summary.
#include <string>
#include <vector>

#include "library/snapshot.h"
#include "secrets/secret_set.h"

namespace aruv {

struct Rendering {
  std::vector<std::string> lines;
  std::string summary_label;
  SecretSet display;              // what the command-line redactor hid while rendering
  bool known_secret_decides = false;  // a known secret sat in something that decides what runs
};

// Reads the definition's fields as written, its secrets and cwd.
Rendering render_definition(const McpServerDefinition& definition, const LibraryContext& context);

}  // namespace aruv
