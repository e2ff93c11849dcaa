// Feeds arbitrary `cursor-agent mcp list` output to the terminal-code stripper and the status
// line reader. It fails when
// - a carriage return or an escape character survives the stripping,
// - text without escape characters changes other than by losing its carriage returns,
// - valid UTF-8 becomes invalid (a sequence must go whole, never half a character),
// - a server line's name holds a line break or is not where the line puts it,
// - reading the cleaned output line by line disagrees with reading the whole output.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agents/cursor_cli.h"
#include "util/text.h"
#include "util/utf8.h"

namespace {

using namespace aruv;

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "cursor_cli_fuzz: %s for \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string clean = strip_terminal_codes(text);
  if (clean.find_first_of("\r\x1b") != std::string::npos) fail("a control character survived", text);
  if (text.find('\x1b') == std::string_view::npos) {
    std::string expected;
    for (char c : text)
      if (c != '\r') expected += c;
    if (clean != expected) fail("plain text changed", text);
  }
  if (is_valid_utf8(text) && !is_valid_utf8(clean)) fail("a character was cut", text);

  std::vector<CursorServerLine> by_line;
  std::string_view rest = clean;
  for (;;) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (auto server = parse_cursor_server_status(line)) {
      if (server->name.find('\n') != std::string::npos) fail("a name holds a line break", line);
      if (trim(line).substr(0, server->name.size() + 2) != server->name + ": ") fail("the name is not the line's", line);
      by_line.push_back(*server);
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (parse_cursor_server_list(clean) != by_line) fail("the list reader disagrees with the line reader", text);
  return 0;
}
