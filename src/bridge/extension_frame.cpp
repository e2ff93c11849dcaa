/*
 * Tells replies from other extension frames and reduces a reply to its id and compact result text.
 * frame_kind decides from the raw text, without parsing; read_reply_frame then tries the light
 * JSON view and falls back to the full parser. read_fast_reply does both steps at once and gives
 * nullopt for whatever it cannot settle. No state is kept between calls.
 */
#include "bridge/extension_frame.h"

#include <cstring>

#include "util/json.h"
#include "util/json_view.h"

namespace aruv {
namespace {

const char* kInvalidReply = R"({"content":[{"text":"Invalid Chrome reply","type":"text"}],"isError":true})";

// The offset of the quote that closes the string opening before `from`; npos when there is none.
size_t closing_quote(std::string_view text, size_t from) {
  for (size_t at = from;;) {
    const void* found = std::memchr(text.data() + at, '"', text.size() - at);
    if (!found) return std::string_view::npos;
    const size_t quote = static_cast<const char*>(found) - text.data();
    // An even run of backslashes before the quote is made of escaped backslashes, so the quote
    // closes the string; an odd run escapes the quote itself. Counting stops at `from`, so nothing
    // before the string's contents is looked at.
    size_t backslashes = 0;
    while (quote - backslashes > from && text[quote - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote;
    at = quote + 1;
  }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// reply_from_message for a frame the fast reader took in: the same id rule and substitute.
Result<BrowserReply> reply_from_view(const JsonView& view, size_t frame_size) {
  const JsonView* id = view.find("id");
  if (!id || id->kind != JsonView::Kind::Integer || id->token[0] == '-') return make_error("Missing native reply id");
  BrowserReply reply;
  for (char digit : id->token) reply.id = reply.id * 10 + uint64_t(digit - '0');  // range checked by the reader
  const JsonView* result = view.find("result");
  if (result && result->kind == JsonView::Kind::Object) {
    reply.result.reserve(frame_size + kReplyWrappingRoom);
    result->append_compact(reply.result);
  } else {
    // Still a success: the id is usable, so the waiting caller gets an error result instead of
    // waiting for its time-out.
    reply.result = kInvalidReply;
  }
  return reply;
}

}  // namespace

Result<BrowserReply> reply_from_message(const Json& message) {
  BrowserReply reply;
  const Json* id_value = member(message, "id");
  if (!id_value || !as_u64(*id_value, reply.id)) return make_error("Missing native reply id");
  const Json* result = member(message, "result");
  if (result && result->is_object()) {
    reply.result = dump_json(*result);
  } else {
    reply.result = kInvalidReply;
  }
  return reply;
}

std::optional<BrowserReply> read_fast_reply(std::string_view frame_text) {
  auto view = read_json_view(frame_text);
  if (!view || view->kind != JsonView::Kind::Object || view->find("type")) return std::nullopt;
  const JsonView* id = view->find("id");
  const JsonView* result = view->find("result");
  if (!id || id->kind != JsonView::Kind::Integer || id->token[0] == '-') return std::nullopt;
  // No substitute result here, unlike reply_from_view: nullopt leaves the frame to the full parse.
  if (!result || result->kind != JsonView::Kind::Object) return std::nullopt;
  BrowserReply reply;
  for (char digit : id->token) reply.id = reply.id * 10 + uint64_t(digit - '0');  // range checked by the reader
  reply.result.reserve(frame_text.size() + kReplyWrappingRoom);
  result->append_compact(reply.result);
  return reply;
}

// Tracks nesting depth so that only top-level keys count: in {"id":1,"result":{"type":"x"}} the
// "type" is met at depth 2 and skipped, and the last brace brings depth to 0, giving Reply.
FrameKind frame_kind(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  if (at == text.size() || text[at] != '{') return FrameKind::Other;
  ++at;
  int depth = 1;
  bool key_next = true;  // at the top level, the next string is a key
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      const size_t end = closing_quote(text, at + 1);
      if (end == std::string_view::npos) return FrameKind::Other;
      if (depth == 1 && key_next) {
        const std::string_view key = text.substr(at + 1, end - at - 1);
        if (key == "type" || key.find('\\') != std::string_view::npos) return FrameKind::Other;
        // Until the next top-level comma a string is a value, so {"id":"type"} is not taken for a
        // routed frame.
        key_next = false;
      }
      at = end + 1;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // Brackets are counted, not matched by kind, and text after the outermost close is not
      // looked at; the later parse judges both.
      if (--depth == 0) return FrameKind::Reply;
    } else if (c == ',' && depth == 1) {
      key_next = true;
    }
    ++at;
  }
  return FrameKind::Other;
}

Result<BrowserReply> read_reply_frame(std::string_view frame_text) {
  if (auto view = read_json_view(frame_text); view && view->kind == JsonView::Kind::Object)
    return reply_from_view(*view, frame_text.size());
  ARUV_ASSIGN_OR_RETURN(Json message, parse_json(frame_text));
  return reply_from_message(message);
}

}  // namespace aruv
