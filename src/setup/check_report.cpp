#include "setup/check_report.h"

#include <algorithm>

#include "secrets/redactors.h"
#include "secrets/secret_set.h"

namespace aruv {

namespace {

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

void replace_word(std::string& text, const std::string& word, const std::string& to) {
  // A one-letter name would take letters out of every word.
  if (word.size() < 2) return;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
    bool before = at == 0 || !word_char(text[at - 1]);
    bool after = at + word.size() >= text.size() || !word_char(text[at + word.size()]);
    if (before && after) {
      text.replace(at, word.size(), to);
      at += to.size();
    } else {
      at += word.size();
    }
  }
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A run of 32 or more hex digits is a key, a token or a part of one (a cut answer), in practice
// never something the reader of an issue needs.
void hide_hex_runs(std::string& text) {
  constexpr size_t kLongRun = 32;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && hex_digit(text[end])) ++end;
    if (end - i >= kLongRun) {
      out += "[redacted]";
      i = end;
    } else if (end > i) {
      out.append(text, i, end - i);
      i = end;
    } else {
      out += text[i++];
    }
  }
  text = std::move(out);
}

}  // namespace

std::string report_text(const CheckReport& report, const ReportContext& context) {
  std::string text = "Aruv Browser check report\n";
  text += "aruv-browser-setup " + context.version + " on " + context.system + "\n\n";
  for (const CheckLine& line : report.lines) {
    text += (line.ok ? "ok      " : "BROKEN  ") + line.text + "\n";
    if (!line.ok) text += "        Fix: " + line.fix + "\n";
  }
  text += report.ok() ? "Every link holds.\n" : "A link is broken (see BROKEN above).\n";

  SecretSet known;
  for (const std::string& secret : context.secrets) {
    if (!secret.empty()) known.insert(secret);
  }
  text = redact_text(known, text);
  hide_hex_runs(text);
  // The longest spelling first, so a home inside another is not cut in two.
  std::vector<std::string> homes = context.homes;
  std::sort(homes.begin(), homes.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& home : homes) {
    if (home.size() > 1) replace_all(text, home, "~");
  }
  replace_word(text, context.user_name, "<user>");
  return text;
}

}  // namespace aruv
