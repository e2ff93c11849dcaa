#pragma once
// The thirteen browser tools: what tools/list shows and what every tools/call must satisfy
// before anything reaches the extension.
#include <string>
#include <vector>

#include "util/json.h"

namespace aruv {

// What a client may assume about a tool's effects: agents decide approvals and plan-mode use
// from these hints.
enum class ToolEffect {
  ReadOnly,     // reads the browser and changes nothing
  Additive,     // changes the browser without undoing anything the user had
  Destructive,  // may submit, type over, close or otherwise lose state
};

struct BrowserTool {
  const char* name;
  const char* description;
  std::vector<const char*> required;
  std::vector<const char*> optional;
  const char* title = "";
  ToolEffect effect = ToolEffect::Destructive;
  bool idempotent = false;  // the same call again changes nothing more
  bool open_world = true;   // reads or acts on web content
};

// In the fixed catalogue order.
const std::vector<BrowserTool>& tool_catalogue();
std::vector<std::string> tool_names();
// The tools/list result: {"tools":[...]}.
const Json& tools_list();

// The first failing rule's text, e.g. "Missing uid" or "Invalid url".
Status validate_tool_call(const std::string& name, const Json& arguments);

}  // namespace aruv
