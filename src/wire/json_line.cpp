/*
 * Reads and writes messages that each end in a newline, with the JSON functions built on the text
 * ones.
 */
#include "wire/json_line.h"

namespace aruv {

Result<std::optional<std::string>> read_text_line(BufferedReader& in, size_t limit) {
  std::string line;
  // One byte above the limit lets an oversized line show itself in the size check; the limit
  // counts the newline.
  auto got = in.read_line(line, limit + 1);
  ARUV_TRY(got);
  // Nothing read is a normal end, returned as an empty optional and not as an error.
  if (*got == 0) return std::optional<std::string>();
  if (line.size() > limit || line.back() != '\n') return make_error("Incomplete or oversized message");
  return std::optional<std::string>(std::move(line));
}

Result<std::optional<Json>> read_json_line(BufferedReader& in, size_t limit) {
  auto line = read_text_line(in, limit);
  ARUV_TRY(line);
  if (!*line) return std::optional<Json>();
  auto value = parse_json(**line);
  ARUV_TRY(value);
  return std::optional<Json>(std::move(value).value());
}

Status write_json_line(Writer& out, const Json& value) { return write_text_line(out, dump_json(value)); }

Status write_text_line(Writer& out, std::string text) {
  text.push_back('\n');
  ARUV_TRY(out.write_all(text));
  return out.flush();
}

}  // namespace aruv
