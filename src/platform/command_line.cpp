#include "platform/command_line.h"

#include "util/text.h"

namespace aruv::platform {

std::string quote_windows_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes mean themselves unless a quote follows them.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

Result<std::string> quote_cmd_argument(std::string_view arg) {
  if (arg.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return make_error("An argument for a .cmd or .bat program holds a line break or NUL");
  }
  // The program behind the batch file splits its line by the usual rule, where backslashes
  // before a quote escape it: those are doubled, as before the closing quote.
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 : backslashes, '\\');
    backslashes = 0;
    if (c == '"') {
      out += "\"\"";
    } else if (c == '%') {
      out += "%%cd:~,%";
    } else {
      out += c;
    }
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

bool is_batch_program(std::string_view path) { return iends_with_ascii(path, ".cmd") || iends_with_ascii(path, ".bat"); }

Result<std::string> windows_command_line(std::string_view program, const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos) return make_error("An argument holds a NUL character");
  }
  if (is_batch_program(program)) {
    auto quoted = quote_cmd_argument(program);
    ARUV_TRY(quoted);
    std::string line = "cmd.exe /d /e:ON /v:OFF /c \"" + *quoted;
    for (const auto& arg : args) {
      auto q = quote_cmd_argument(arg);
      ARUV_TRY(q);
      line += ' ' + *q;
    }
    return line + "\"";
  }
  // The program name is split by its own rule: quotes group, backslashes are plain.
  std::string line = "\"";
  line += program;
  line += '"';
  for (const auto& arg : args) line += ' ' + quote_windows_argument(arg);
  return line;
}

}  // namespace aruv::platform
