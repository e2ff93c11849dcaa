/*
 * Holds the table of browser tools and derives from it both the published tool list and the check
 * of a call, so the two agree on argument names. tools_list() turns the rows into JSON once, with
 * property_schema() and annotations() supplying parts of each entry. validate_tool_call() finds
 * the row by name, tests the arguments against it and hands their values to valid_argument().
 * Rules hang on the argument's name, so a new name without its own case in the two helpers is
 * treated as a plain string of 1 to 256 bytes.
 */
#include "tools/catalogue.h"

#include <algorithm>
#include <cstring>

#include "platform/dirs.h"

#include "util/text.h"

namespace aruv {
namespace {

// Only the name is looked up, so an argument has the same schema in whichever tool it appears.
// String length limits are not published here; valid_argument() applies them when a call arrives.
Json property_schema(const std::string& arg) {
  auto described = [](const char* text) { return Json{{"description", text}, {"type", "string"}}; };
  if (arg == "uid") return described("Element uid from a snapshot, without brackets, e.g. e42");
  if (arg == "tab") return described("Tab handle returned by open_tab");
  if (arg == "key") return described("Key name, optionally with modifiers joined by +");
  if (arg == "find") return described("Text to search for");
  if (arg == "path") return described("Absolute path of the local file to attach");
  if (arg == "pixels") return Json{{"maximum", 5000}, {"minimum", -5000}, {"type", "integer"}};
  if (arg == "submit") return Json{{"type", "boolean"}};
  return Json{{"type", "string"}};  // url, value
}

// Both bounds are inclusive and count bytes, not characters: 150 two-byte letters measure 300 and
// fail the limit of 200 for `find`. The type test has to come first, because get_ref() throws on a
// value that is not a string.
bool string_of_length(const Json& v, size_t min, size_t max) {
  if (!v.is_string()) return false;
  size_t n = v.get_ref<const std::string&>().size();
  return n >= min && n <= max;
}

bool is_http_url(const std::string& url) {
  if (url.size() > 8192) return false;
  size_t sep = url.find("://");
  if (sep == std::string::npos || sep + 3 >= url.size()) return false;
  const std::string scheme = lower_ascii(std::string_view(url).substr(0, sep));
  return scheme == "http" || scheme == "https";
}

// The tool matters only for `url`; other arguments are judged by key alone. The caller has already
// refused keys the tool does not list, so the last line serves just the names without a case of
// their own.
bool valid_argument(const std::string& tool, const std::string& key, const Json& v) {
  if (key == "url") {
    if (!v.is_string()) return false;
    const auto& url = v.get_ref<const std::string&>();
    // Matched exactly: "Back" goes on to the URL test and fails there for want of "://".
    if (tool == "navigate" && (url == "back" || url == "forward")) return true;
    return is_http_url(url);
  }
  if (key == "key") return string_of_length(v, 1, 40);
  if (key == "find") return string_of_length(v, 1, 200);
  // The length test also proves the value is a string, which get_ref() relies on. Its minimum of 0
  // leaves empty text for is_absolute_path() to judge.
  if (key == "path") return string_of_length(v, 0, 1024) && platform::is_absolute_path(v.get_ref<const std::string&>());
  if (key == "value") return string_of_length(v, 0, 100000);
  if (key == "pixels") {
    // Unsigned comes first because is_number_integer() is true for unsigned values too. Read as
    // int64_t, 18446744073709551615 would become -1 and pass the range. A fractional number such
    // as 10.5 matches neither test and is refused.
    if (v.is_number_unsigned()) return v.get<uint64_t>() <= 5000;
    if (v.is_number_integer()) return v.get<int64_t>() >= -5000 && v.get<int64_t>() <= 5000;
    return false;
  }
  if (key == "submit") return v.is_boolean();
  return string_of_length(v, 1, 256);  // tab, uid
}

// The hints clients read. A read-only tool carries no destructive or idempotent hint (they mean
// nothing there); idempotence is stated only where it holds. The title is repeated inside for
// clients of 2025-03-26, which know no other.
Json annotations(const BrowserTool& tool) {
  Json hints = {{"openWorldHint", tool.open_world}, {"title", tool.title}};
  if (tool.effect == ToolEffect::ReadOnly) {
    hints["readOnlyHint"] = true;
    return hints;
  }
  hints["readOnlyHint"] = false;
  // Written even when false, since MCP clients take a missing destructiveHint as true.
  hints["destructiveHint"] = tool.effect == ToolEffect::Destructive;
  if (tool.idempotent) hints["idempotentHint"] = true;
  return hints;
}

bool contains(const std::vector<const char*>& names, const std::string& name) {
  // Compares text because `name` is a std::string; two `const char*` would be compared by address.
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

}  // namespace

// Built on the first call and shared from then on. In a row the two lists are the required and the
// optional arguments, and the closing booleans are `idempotent` and `open_world`: close_tab ends
// in `true, false`, so it may be repeated and does not touch web content. The order of rows is the
// order clients see, and the order of required arguments decides which missing one is reported.
const std::vector<BrowserTool>& tool_catalogue() {
  static const std::vector<BrowserTool> kTools = {
      {"open_tab",
       "Open an HTTP(S) URL in a new tab of your tab group. Waits for the page and returns the tab handle and a "
       "snapshot.",
       {"url"},
       {},
       "Open tab", ToolEffect::Additive, false, true},
      {"list_tabs", "List the tab handles owned by this connection with their URL and title.", {}, {},
       "List tabs", ToolEffect::ReadOnly, false, false},
      {"snapshot",
       "Read the page as an indented outline of elements in document order. Interactive elements carry a [uid]. "
       "With `find`, return only elements whose text contains that string (case-insensitive) with their context, "
       "across the whole page.",
       {"tab"},
       {"find"},
       "Read page snapshot", ToolEffect::ReadOnly, false, true},
      {"click",
       "Move the visible cursor to an element and click it. Waits for any navigation or update, then reports what "
       "changed.",
       {"tab", "uid"},
       {},
       "Click element", ToolEffect::Destructive, false, true},
      {"hover", "Move the visible cursor over an element, for menus or tooltips. Reports what changed.", {"tab", "uid"}, {},
       "Hover element", ToolEffect::Additive, true, true},
      {"fill",
       "Replace the text of an input, textarea or contenteditable element. Set `submit` to true to press Enter "
       "afterwards. Reports what changed.",
       {"tab", "uid", "value"},
       {"submit"},
       "Fill field", ToolEffect::Destructive, false, true},
      {"select_option",
       "Choose an option of a <select> (combobox/listbox) by its visible label or value. Reports what changed.",
       {"tab", "uid", "value"},
       {},
       "Select option", ToolEffect::Destructive, true, true},
      {"press_key",
       "Press a key or chord in the focused element, for example Enter, Escape, Tab, ArrowDown, Control+a. Reports "
       "what changed.",
       {"tab", "key"},
       {},
       "Press key", ToolEffect::Destructive, false, true},
      {"scroll",
       "Scroll the page vertically by signed pixels (positive is down), or scroll an element into view with `uid`. "
       "Returns the snapshot of the new viewport.",
       {"tab"},
       {"pixels", "uid"},
       "Scroll page", ToolEffect::Additive, false, true},
      {"upload_file",
       "Attach a local file to a file picker. Pass the uid of the button or file input that opens the picker and "
       "the absolute path of the file; the native dialog never appears. Only files under the directories in "
       "ARUV_BROWSER_UPLOAD_ROOTS can be attached. Reports what changed.",
       {"tab", "uid", "path"},
       {},
       "Upload file", ToolEffect::Destructive, false, true},
      {"screenshot", "Capture a JPEG of the visible part of the tab.", {"tab"}, {},
       "Take screenshot", ToolEffect::ReadOnly, false, true},
      {"navigate",
       "Load an HTTP(S) URL in your tab, or pass `back` or `forward` as the url to move through history. Returns a "
       "snapshot.",
       {"tab", "url"},
       {},
       "Navigate tab", ToolEffect::Additive, false, true},
      {"close_tab", "Close your tab.", {"tab"}, {},
       "Close tab", ToolEffect::Destructive, true, false},
  };
  return kTools;
}

std::vector<std::string> tool_names() {
  std::vector<std::string> names;
  for (const auto& tool : tool_catalogue()) names.emplace_back(tool.name);
  return names;
}

const Json& tools_list() {
  static const Json kList = [] {
    Json tools = Json::array();
    for (const auto& tool : tool_catalogue()) {
      // Created as an empty object and an empty array, so list_tabs, which takes no arguments,
      // publishes {} and [] where a default Json would give null.
      Json properties = Json::object();
      Json required = Json::array();
      for (const char* arg : tool.required) {
        properties[arg] = property_schema(arg);
        required.push_back(arg);
      }
      for (const char* arg : tool.optional) properties[arg] = property_schema(arg);
      // `additionalProperties` is false to match validate_tool_call(), which refuses any argument
      // the row does not name.
      tools.push_back(Json{{"annotations", annotations(tool)},
                           {"description", tool.description},
                           {"inputSchema",
                            {{"additionalProperties", false},
                             {"properties", properties},
                             {"required", required},
                             {"type", "object"}}},
                           {"name", tool.name},
                           {"title", tool.title}});
    }
    return Json{{"tools", tools}};
  }();
  return kList;
}

// Stops at the first failure, so the order of the checks fixes the message. Missing arguments come
// before bad ones: click with only {"foo":1} yields "Missing tab", and once `tab` and `uid` are
// present it yields "Unexpected argument foo".
Status validate_tool_call(const std::string& name, const Json& arguments) {
  const auto& tools = tool_catalogue();
  auto tool = std::find_if(tools.begin(), tools.end(), [&](const BrowserTool& t) { return name == t.name; });
  if (tool == tools.end()) return make_error("Unknown browser tool");
  for (const char* required : tool->required) {
    if (!member(arguments, required)) return make_error(std::string("Missing ") + required);
  }
  // Members come out of the ordered object in ascending key order.
  for (const auto& [key, value] : arguments.items()) {
    if (!contains(tool->required, key) && !contains(tool->optional, key)) return make_error("Unexpected argument " + key);
    if (!valid_argument(name, key, value)) return make_error("Invalid " + key);
  }
  // Both arguments are optional in the table, so the loops above accept neither or both. The two
  // presence tests are equal in exactly those cases: true and true, or false and false.
  if (name == "scroll" && (member(arguments, "pixels") != nullptr) == (member(arguments, "uid") != nullptr)) {
    return make_error("scroll needs exactly one of pixels or uid");
  }
  return {};
}

}  // namespace aruv
