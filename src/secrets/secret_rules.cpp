/*
 * Judges strings as secrets from their spelling alone, keeping no state between calls. Setting
 * names are matched against word lists, and values against published prefixes or measures of
 * randomness. is_plain_token answers a different question, whether a value could alter what a
 * shell runs. bare_credential peels a header name and a scheme off a value so that the credential
 * itself can be tested.
 */
#include "secrets/secret_rules.h"

#include <array>

#include "secrets/secret_text.h"

namespace aruv {
namespace {

// Each must equal a whole piece of the lowercased name between separators, so "API_KEY" matches
// through "key" while "monkey" does not.
constexpr std::array<std::string_view, 19> kSecretWords = {
    "key",    "pwd",    "pat",      "sig",       "dsn",        "pass",        "auth",
    "token",  "secret", "passwd",   "bearer",    "cookie",     "header",      "headers",
    "password", "signature", "credential", "credentials", "authorization"};

// Compared with the end of the name after its separators are dropped, which catches camel case:
// "openaiApiKey" becomes "openaiapikey" and ends in "apikey". A bare "key" is not listed here, or
// "monkey" would match.
constexpr std::array<std::string_view, 10> kSecretEndings = {
    "apikey", "accesskey", "secretkey", "privatekey", "token",
    "secret", "password",  "passphrase", "auth",      "header"};

// Published prefixes: OpenAI/Stripe secret keys (sk- and sk_), GitHub classic personal, OAuth,
// server-to-server and user-to-server tokens and fine-grained PATs, GitLab PATs, Slack bot and
// user tokens, Google API keys, and JWTs (base64 of `{"`).
constexpr std::array<std::string_view, 12> kTokenPrefixes = {
    "sk-",    "sk_",   "ghp_",  "gho_",  "ghs_", "ghu_",
    "github_pat_", "glpat-", "xoxb-", "xoxp-", "AIza", "eyJ"};

constexpr std::array<std::string_view, 11> kProgramExtensions = {
    ".bat", ".cmd", ".dll", ".exe", ".js", ".mjs", ".cjs", ".ps1", ".py", ".sh", ".ts"};

// Slash, colon and at sign are not in the set, so a path or a URL fails looks_random.
bool is_random_char(char c) {
  return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '=' || c == '_' || c == '~';
}

bool is_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_uuid(std::string_view v) {
  if (v.size() != 36) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? v[i] != '-' : !is_hex(v[i])) return false;
  }
  return true;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool is_secret_name(std::string_view name) {
  size_t start = 0;
  while (start < name.size() && (name[start] == '-' || name[start] == '/')) ++start;
  std::string lower = lower_ascii(name.substr(start));

  std::string compact;
  size_t piece_start = 0;
  // The pass at i == size closes the last piece, which no separator follows.
  for (size_t i = 0; i <= lower.size(); ++i) {
    if (i < lower.size() && is_ascii_alnum(lower[i])) {
      compact += lower[i];
      continue;
    }
    std::string_view piece = std::string_view(lower).substr(piece_start, i - piece_start);
    for (auto word : kSecretWords)
      if (piece == word) return true;
    piece_start = i + 1;
  }

  auto ends_with = [&](std::string_view suffix) {
    return compact.size() >= suffix.size() && compact.compare(compact.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  // Short names: only "auth", "token" or five letters ending in "auth" (e.g. "xauth").
  if (compact.size() < 5) return compact == "auth";
  if (compact.size() == 5) return compact == "token" || ends_with("auth");
  for (auto ending : kSecretEndings)
    if (ends_with(ending)) return true;
  return compact.size() >= 16 && ends_with("connectionstring");
}

bool has_token_prefix(std::string_view value) {
  if (value.size() < 16 || contains_whitespace(value)) return false;
  for (auto prefix : kTokenPrefixes)
    if (value.substr(0, prefix.size()) == prefix) return true;
  return false;
}

bool has_program_extension(std::string_view value) {
  for (auto ext : kProgramExtensions)
    if (iends_with_ascii(value, ext)) return true;
  return false;
}

bool looks_random(std::string_view v) {
  if (v.size() < 16) return false;
  for (char c : v)
    if (!is_random_char(c)) return false;
  // Tested before the random rules, since a hashed script name such as "3f9a0c12d4e5b678.js" would
  // otherwise pass on its 16-character piece.
  if (has_program_extension(v)) return false;
  // The longest run in a UUID has 12 digits, too short for the piece rule below, and one in lower
  // case alone would fail the mixed-case rule too.
  if (is_uuid(v)) return true;

  // A long piece between separators mixing digits and letters.
  size_t start = 0;
  for (size_t i = 0; i <= v.size(); ++i) {
    if (i < v.size() && is_ascii_alnum(v[i])) continue;
    std::string_view piece = v.substr(start, i - start);
    if (piece.size() >= 16) {
      bool digit = false, letter = false;
      for (char c : piece) {
        digit = digit || is_ascii_digit(c);
        letter = letter || is_letter(c);
      }
      if (digit && letter) return true;
    }
    start = i + 1;
  }

  // Text made of short pieces needs 32 bytes and all three character kinds:
  // "my-long-setting-name-v2" has 23 bytes and no piece over 7, so it does not count as random.
  if (v.size() < 32) return false;
  bool digit = false, upper = false, lower = false;
  for (char c : v) {
    digit = digit || is_ascii_digit(c);
    upper = upper || (c >= 'A' && c <= 'Z');
    lower = lower || (c >= 'a' && c <= 'z');
  }
  return digit && upper && lower;
}

bool is_plain_token(std::string_view value) {
  // References go first because their own "$", "{" and "}" count as shell characters; "${TOKEN}"
  // becomes empty text and passes.
  std::string v = remove_env_refs(value);
  if (contains_whitespace(v) || contains_shell_chars(v)) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < v.size() && static_cast<unsigned char>(v[i + 1]) <= 0x9F) return false;
  }
  return !has_program_extension(v);
}

std::string bare_credential(std::string_view value) {
  std::string_view text = trim(value);

  // "Name: value" header lines give their value.
  size_t colon = text.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    bool header_name = true;
    for (size_t i = 0; i < colon; ++i)
      if (!is_ascii_alnum(text[i]) && text[i] != '-') header_name = false;
    std::string_view rest = text.substr(colon + 1);
    // Whitespace or a reference must follow the colon, so "user:password" keeps its left part
    // while "X-Key: abc" gives "abc".
    if (header_name && (whitespace_at(rest, 0) > 0 || rest.substr(0, 2) == "${")) text = trim_start(rest);
  }

  // "Bearer x", "token x", "Basic x", "apikey x".
  size_t space = text.find(' ');
  // A scheme word counts only with a space after it; "Bearer" alone comes back unchanged.
  if (space != std::string_view::npos) {
    std::string_view word = text.substr(0, space);
    if (iequals_ascii(word, "token") || iequals_ascii(word, "basic") || iequals_ascii(word, "bearer") ||
        iequals_ascii(word, "apikey"))
      text = trim_start(text.substr(space + 1));
  }
  return std::string(text);
}

}  // namespace aruv
