#pragma once
// Windows command lines as plain text, so both builds test them. CreateProcess takes one line;
// the C runtime of the child splits it again (the CommandLineToArgvW rules), and for .cmd and
// .bat programs cmd.exe parses it once more first.
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace aruv::platform {

// Quoted only when needed: empty, or holding a space, tab, line feed, vertical tab or quote.
// Backslashes are doubled only before a quote and before the closing quote.
std::string quote_windows_argument(std::string_view arg);

// For cmd.exe: always quoted, each '"' doubled, each '%' written as "%%cd:~,%" (it expands
// to nothing, so no %NAME% is ever expanded), and the backslashes before a quote or the
// closing quote doubled for the program the batch file starts. Refused: a line break or NUL,
// which cmd.exe would cut the line at.
Result<std::string> quote_cmd_argument(std::string_view arg);

// Whether the file is a .cmd or .bat launcher (any letter case).
bool is_batch_program(std::string_view path);

// The line given to CreateProcess for program and args. A batch program runs through cmd.exe:
// "cmd.exe /d /e:ON /v:OFF /c " and the quoted program and arguments inside one more pair of
// quotes, which /c removes. A NUL in any argument is refused.
Result<std::string> windows_command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace aruv::platform
