/*
 * Pulls a short description out of skill and command texts with a line-based reader instead of a
 * YAML parser. skill_description finds the key between the markers, gathers its continuation lines
 * and passes them to the reader for block, double-quoted, single-quoted or plain values.
 * first_text_line takes a heading or sentence instead. Both limit their result through
 * first_chars, which also copies it, because the line views point into the caller's text.
 */
#include "library/front_matter.h"

#include <vector>

#include "util/json.h"
#include "util/text.h"

namespace aruv {

namespace {

// Empty text gives one empty line, and text ending in a line feed gives a last empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

std::string_view trim_end(std::string_view text) {
  while (size_t n = whitespace_before(text, text.size())) text.remove_suffix(n);
  return text;
}

bool is_end_marker(std::string_view line) {
  std::string_view body = trim_end(line);
  return body == "---" || body == "...";
}

bool is_blank(std::string_view line) { return trim(line).empty(); }

// The first non-blank line sets the indentation removed from all lines; a line shorter than that
// becomes empty.
std::string block_value(char style, const std::vector<std::string_view>& lines) {
  size_t indent = 0;
  for (std::string_view line : lines) {
    if (is_blank(line)) continue;
    while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t')) ++indent;
    break;
  }
  // The indentation is counted in characters, so a line indented otherwise is never cut inside one.
  std::vector<std::string> kept;
  for (std::string_view line : lines) {
    size_t at = 0;
    size_t skipped = 0;
    while (at < line.size() && skipped < indent) {
      ++at;
      while (at < line.size() && !is_char_boundary(line, at)) ++at;
      ++skipped;
    }
    std::string_view body = skipped < indent ? std::string_view() : line.substr(at);
    kept.emplace_back(trim_end(body));
  }
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) {
      const std::string& previous = kept[i - 1];
      const std::string& current = kept[i];
      // Style "|" keeps each line break. Otherwise neighbouring text lines join with a space, and
      // an empty line supplies the break, so the text after it needs none: "a", "b", "", "c"
      // become "a b", a line feed, then "c".
      if (style == '|') {
        out += '\n';
      } else if (!previous.empty() && !current.empty() && previous[0] != ' ' && current[0] != ' ') {
        out += ' ';
      } else if (previous.empty() && !current.empty()) {
        // appended directly
      } else {
        out += '\n';
      }
    }
    out += kept[i];
  }
  return std::string(trim(out));
}

std::string double_quoted(const std::string& value) {
  for (size_t i = 1; i < value.size(); ++i) {
    if (value[i] == '\\') {
      // Skipping the escaped character keeps \" from ending the string.
      ++i;
      continue;
    }
    if (value[i] == '"') {
      // The slice includes both quotes, so the JSON parser can decode the escapes; if it refuses
      // them, the raw text between the quotes is used.
      auto decoded = parse_json(std::string_view(value).substr(0, i + 1));
      if (decoded && decoded->is_string()) return decoded->get<std::string>();
      return value.substr(1, i - 1);
    }
  }
  return value;
}

std::string single_quoted(const std::string& value) {
  std::string out;
  for (size_t i = 1; i < value.size(); ++i) {
    if (value[i] == '\'') {
      // A doubled quote stands for one: 'it''s' gives it's. Without a closing quote the value is
      // returned undecoded.
      if (i + 1 < value.size() && value[i + 1] == '\'') {
        out += '\'';
        ++i;
        continue;
      }
      return out;
    }
    out += value[i];
  }
  return value;
}

std::string plain_value(const std::string& value) {
  std::string_view text = value;
  // A "#" starts a comment only after a space: "C# tools # note" gives "C# tools".
  if (size_t comment = text.find(" #"); comment != std::string_view::npos) text = text.substr(0, comment);
  return std::string(trim_end(text));
}

}  // namespace

std::string first_chars(std::string_view text, size_t count) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size() && seen < count; ++seen) {
    ++at;
    while (at < text.size() && !is_char_boundary(text, at)) ++at;
  }
  return std::string(text.substr(0, at));
}

std::string skill_description(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  if (lines.empty() || trim_end(lines[0]) != "---") return {};
  constexpr std::string_view kKey = "description:";
  for (size_t i = 1; i < lines.size(); ++i) {
    if (is_end_marker(lines[i])) return {};
    // The key must start the line, so an indented "description:" under another key does not match.
    if (lines[i].substr(0, kKey.size()) != kKey) continue;
    const std::string value(trim(lines[i].substr(kKey.size())));
    std::vector<std::string_view> continuation;
    for (size_t j = i + 1; j < lines.size(); ++j) {
      std::string_view line = lines[j];
      if (is_end_marker(line)) break;
      // Blank lines stay, as they matter in block values; an unindented text line is the next key
      // and ends this one.
      if (!is_blank(line) && line[0] != ' ' && line[0] != '\t') break;
      continuation.push_back(line);
    }
    std::string result;
    // Only the first character chooses the style, so ">-" reads like ">".
    if (!value.empty() && (value[0] == '>' || value[0] == '|')) {
      result = block_value(value[0], continuation);
    } else {
      // Lines are joined before the quotes are looked at, so a quoted value may span several
      // lines.
      std::string joined = value;
      for (std::string_view line : continuation) {
        std::string_view part = trim(line);
        if (part.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += part;
      }
      if (!joined.empty() && joined[0] == '"') {
        result = double_quoted(joined);
      } else if (!joined.empty() && joined[0] == '\'') {
        result = single_quoted(joined);
      } else {
        result = plain_value(joined);
      }
    }
    return first_chars(result, kMaxDescriptionChars);
  }
  return {};
}

std::string first_text_line(std::string_view text) {
  for (std::string_view line : split_lines(text)) {
    std::string_view body = trim(line);
    if (body.empty() || body == "---") continue;
    while (!body.empty() && body[0] == '#') body.remove_prefix(1);
    return first_chars(trim(body), kMaxDescriptionChars);
  }
  return {};
}

}  // namespace aruv
