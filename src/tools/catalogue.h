#pragma once
// The thirteen browser tools: what tools/list shows and what every tools/call must satisfy
// before anything reaches the extension.
#include <string>
#include <vector>

#include "util/json.h"

namespace aruv {

struct BrowserTool {
  const char* name;
  const char* description;
  std::vector<const char*> required;
  std::vector<const char*> optional;
};

// In the fixed catalogue order.
const std::vector<BrowserTool>& tool_catalogue();
std::vector<std::string> tool_names();
// The tools/list result: {"tools":[...]}.
const Json& tools_list();

// The first failing rule's text, e.g. "Missing uid" or "Invalid url".
Status validate_tool_call(const std::string& name, const Json& arguments);

}  // namespace aruv
