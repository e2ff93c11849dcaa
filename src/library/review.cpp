/*
 * Fills in what is shown of one definition and why it may be unusable. The order is fixed: secrets
 * are collected, the rendering hides them, and the rules then judge the definition together with
 * that rendering. The two name checks serve the rules and the rendering.
 */
#include "library/review.h"

#include <array>

#include "library/display_text.h"
#include "library/review_rendering.h"
#include "library/review_rules.h"
#include "library/review_secrets.h"
#include "util/text.h"

namespace aruv {

namespace {

// Matched as whole names in any case: "Path" counts, "PATH_INFO" does not.
constexpr std::array<std::string_view, 20> kReservedNames = {
    "PATH",        "PATHEXT",    "COMSPEC",       "SYSTEMROOT",       "ENV",
    "BASH_ENV",    "NODE_PATH",  "NODE_OPTIONS",  "PYTHONPATH",       "PYTHONHOME",
    "PYTHONSTARTUP", "CLASSPATH", "JDK_JAVA_OPTIONS", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS",
    "PERL5LIB",    "PERL5OPT",   "RUBYLIB",       "RUBYOPT",          "PSMODULEPATH"};
// Matched at the start of a name, so "ld_preload" counts.
constexpr std::array<std::string_view, 8> kReservedPrefixes = {"LD_",      "DYLD_", "DOTNET_", "CORECLR_",
                                                                "COR_",     "NPM_CONFIG_", "PIP_", "UV_"};

}  // namespace

bool is_valid_server_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!is_ascii_alnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

bool is_launch_variable(std::string_view name) {
  for (std::string_view exact : kReservedNames) {
    if (iequals_ascii(name, exact)) return true;
  }
  for (std::string_view prefix : kReservedPrefixes) {
    if (istarts_with_ascii(name, prefix)) return true;
  }
  return false;
}

void review_definition(McpServerDefinition& def, const LibraryContext& context) {
  // Has to run before the rendering, which can hide only what def.secrets already holds.
  collect_secrets(def, context);
  const Rendering rendering = render_definition(def, context);
  std::string detail;
  for (size_t i = 0; i < rendering.lines.size(); ++i) {
    if (i > 0) detail += '\n';
    detail += escape_display(rendering.lines[i]);
  }
  // Taken after escaping but before the cut, because find_reason must learn that the full text was
  // longer than what is shown.
  const size_t detail_bytes = detail.size();
  def.summary = cut_display(escape_display(std::string(transport_name(def.transport)) + " \u00B7 " + rendering.summary_label),
                            kMaxSummaryBytes);
  def.detail = cut_display(std::move(detail), kMaxDetailBytes);
  def.reason = find_reason(def, context, rendering, detail_bytes);
}

}  // namespace aruv
