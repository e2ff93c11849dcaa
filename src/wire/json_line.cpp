#include "wire/json_line.h"

namespace aruv {

Result<std::optional<std::string>> read_text_line(BufferedReader& in, size_t limit) {
  std::string line;
  auto got = in.read_line(line, limit + 1);
  if (!got) return std::move(got).take_error();
  if (*got == 0) return std::optional<std::string>();
  if (line.size() > limit || line.back() != '\n') return make_error("Incomplete or oversized message");
  return std::optional<std::string>(std::move(line));
}

Result<std::optional<Json>> read_json_line(BufferedReader& in, size_t limit) {
  auto line = read_text_line(in, limit);
  if (!line) return std::move(line).take_error();
  if (!*line) return std::optional<Json>();
  auto value = parse_json(**line);
  if (!value) return std::move(value).take_error();
  return std::optional<Json>(std::move(value).value());
}

Status write_json_line(Writer& out, const Json& value) { return write_text_line(out, dump_json(value)); }

Status write_text_line(Writer& out, std::string text) {
  text.push_back('\n');
  if (auto s = out.write_all(text); !s) return s;
  return out.flush();
}

}  // namespace aruv
