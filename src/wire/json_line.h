#pragma once
// JSON lines: compact JSON text and one '\n'.
#include <optional>

#include "util/io.h"
#include "util/json.h"

namespace aruv {

inline constexpr size_t kMaxRequestLine = 1024 * 1024;
inline constexpr size_t kMaxResponseLine = 9 * 1024 * 1024;
inline constexpr size_t kMaxHandshakeLine = 512;
// Request lines at least this long are followed by giving freed memory back.
inline constexpr size_t kLargeRequestLine = 64 * 1024;

// The limit counts the newline. nullopt: the input ended before any byte of a line.
Result<std::optional<Json>> read_json_line(BufferedReader& in, size_t limit);
// The same line unparsed, newline included.
Result<std::optional<std::string>> read_text_line(BufferedReader& in, size_t limit);

// Writes the line and flushes the writer (a no-op on sockets).
Status write_json_line(Writer& out, const Json& value);
// The same for text that is already compact JSON; the newline is appended here.
Status write_text_line(Writer& out, std::string text);

}  // namespace aruv
