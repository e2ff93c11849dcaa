#include "secrets/redactors.h"

#include "secrets/known_secrets.h"
#include "secrets/secret_rules.h"
#include "secrets/secret_text.h"
#include "util/env_ref.h"

namespace aruv {
namespace {

constexpr size_t npos = std::string_view::npos;

// An empty string is not a number. In redact_url_remainder a colon with nothing after it is
// therefore no port, and "u:/p@h" is hidden whole.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_ascii_digit(c)) return false;
  return true;
}

bool looks_like_token(std::string_view v) { return has_token_prefix(v) || looks_random(v); }


bool contains_digit(std::string_view s) {
  for (char c : s)
    if (is_ascii_digit(c)) return true;
  return false;
}

// Calls `each(piece)` for the pieces of `text` between any of `separators`.
template <typename F>
void for_each_piece(std::string_view text, std::string_view separators, F each) {
  size_t start = 0;
  // Runs one step past the end so that the last piece is delivered too. Empty pieces count: "a//b"
  // split at "/" gives "a", "" and "b", and an empty text gives one empty piece.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && separators.find(text[i]) == npos) continue;
    each(text.substr(start, i - start));
    start = i + 1;
  }
}

// Needs an "@" in `authority`. The last one ends the user info and the first colon ends the user
// name, so "u:p@s:s@host" has the password "p@s:s". What is returned is the host alone, without a
// marker.
std::string redact_authority(std::string_view authority, SecretSet& set) {
  size_t at = authority.rfind('@');
  std::string_view userinfo = authority.substr(0, at);
  std::string_view host = authority.substr(at + 1);
  size_t colon = userinfo.find(':');
  bool has_colon = colon != npos;
  std::string_view user = has_colon ? userinfo.substr(0, colon) : std::string_view();
  std::string_view secret = has_colon ? userinfo.substr(colon + 1) : userinfo;

  std::string bare = bare_credential(strip_quotes(secret));
  bool user_is_token = has_colon && looks_like_token(user);
  // "u:${PW}@host" shows nothing secret and stays as written, unless the user name itself looks
  // like a token; then the user info is dropped like any other.
  if (!bare.empty() && only_env_refs(bare) && !user_is_token) return std::string(authority);

  if (!is_plain_token(userinfo)) set.may_decide = true;
  if (has_colon) {
    add_secret(set, userinfo);
    add_secret(set, secret);
    if (user_is_token) add_secret(set, user);
    set.found_in_url = true;
  } else if (looks_like_token(userinfo) || (userinfo.size() >= 8 && contains_digit(userinfo))) {
    add_secret(set, userinfo);
    set.found_in_url = true;
  }
  return std::string(host);
}

// `query` still has its leading "?" or "#", so it is never empty. Text that is already redacted
// returns at once, which keeps the marker itself from being recorded as a secret.
std::string redact_query(std::string_view query, SecretSet& set) {
  if (query == "?[redacted]") return std::string(query);
  std::string_view body = query.substr(1);
  bool only_refs = true;
  for_each_piece(body, "&;#", [&](std::string_view piece) {
    size_t eq = piece.find('=');
    if (!only_env_refs(eq == npos ? piece : piece.substr(eq + 1))) only_refs = false;
  });
  // "?a=${A}&b=${B}" stays readable, but a single literal value hides the whole query, including
  // the names.
  if (only_refs) return std::string(query);

  add_secret(set, body);
  if (body.find('&') != npos) set.has_ampersand = true;
  if (contains_shell_chars(remove_env_refs(body), /*ignore_ampersand=*/true)) set.may_decide = true;
  // The body was recorded as one piece; the single values are recorded as well, so that one of
  // them is also recognised where it appears without the rest of the query.
  for_each_piece(body, "&;#", [&](std::string_view piece) {
    size_t eq = piece.find('=');
    if (eq == npos) {
      add_secret(set, piece);
      if (looks_like_token(piece)) set.found_in_url = true;
      return;
    }
    std::string_view value = piece.substr(eq + 1);
    if (is_secret_name(piece.substr(0, eq)) || looks_like_token(value)) {
      add_secret(set, value);
      if (!only_env_refs(value)) set.found_in_url = true;
    }
  });
  return "?[redacted]";
}

// Everything of one URL after "://".
std::string redact_url_remainder(std::string_view rem, SecretSet& set) {
  size_t authority_end = rem.find_first_of("/?#");
  if (authority_end == npos) authority_end = rem.size();
  std::string_view authority = rem.substr(0, authority_end);
  std::string_view rest = rem.substr(authority_end);

  std::string out;
  if (authority.find('@') != npos) {
    out = redact_authority(authority, set);
  } else {
    // An "@" further on with a non-numeric "port" is a password containing "/".
    size_t last_colon = authority.rfind(':');
    // In "u:pa/ss@host" the authority ends at the slash and "pa" is no port, so everything is
    // hidden. "host:8080/@scope" has a numeric port and goes on to the path rules. A leading "["
    // marks an IPv6 address, whose last colon need not introduce a port.
    if (rest.find('@') != npos && (authority.empty() || authority[0] != '[') && last_colon != npos &&
        !all_digits(authority.substr(last_colon + 1))) {
      add_secret(set, rem);
      set.found_in_url = true;
      return std::string(kRedacted);
    }
    out = std::string(authority);
  }

  size_t query_start = rest.find_first_of("?#");
  std::string_view path = rest.substr(0, query_start);
  bool first = true;
  // A path "/a/b" arrives as "", "a" and "b"; putting the slash before every piece but the first
  // rebuilds it exactly, and an empty path adds nothing.
  for_each_piece(path, "/", [&](std::string_view segment) {
    if (!first) out += '/';
    first = false;
    if (looks_random(segment)) {
      add_secret(set, segment);
      set.found_in_url = true;
      out += kRedacted;
    } else {
      out += segment;
    }
  });
  if (query_start != npos) out += redact_query(rest.substr(query_start), set);
  return out;
}

// Where the value of a header line "Name: value" begins (the name made of letters, digits and "-",
// the value after whitespace or starting with a reference); npos when `t` is not one.
size_t header_value_start(std::string_view t) {
  size_t colon = t.find(':');
  if (colon == npos || colon == 0) return npos;
  for (size_t i = 0; i < colon; ++i)
    if (!is_ascii_alnum(t[i]) && t[i] != '-') return npos;
  std::string_view rest = t.substr(colon + 1);
  if (rest.substr(0, 2) == "${") return colon + 1;
  if (whitespace_at(rest, 0) == 0) return npos;
  // For "X-Key: abc" the length 10 less the 3 characters left after trimming gives 7, the offset
  // of "abc". "host:80" has no whitespace after its colon and was turned away above.
  return t.size() - trim_start(rest).size();
}

// HTTP authentication schemes, and the ones services use without registering them.
constexpr std::string_view kAuthSchemes[] = {
    "AWS4-HMAC-SHA256", "ApiKey", "Basic", "Bearer", "Digest", "DPoP", "GNAP", "Hawk", "HOBA",
    "Mutual", "Negotiate", "NTLM", "OAuth", "PrivateToken", "SCRAM-SHA-1", "SCRAM-SHA-256", "Token",
    "vapid",
};

// The length of the scheme word that begins `value` and the whitespace after it; 0 when `value`
// does not begin with one.
size_t scheme_length(std::string_view value) {
  size_t end = 0;
  while (end < value.size() && whitespace_at(value, end) == 0) ++end;
  std::string_view word = value.substr(0, end);
  // The whole first word must match, in either case. "Bearer abc" gives 7 and a bare "Bearer"
  // gives 6, its full length, while "Bearerabc" gives 0.
  for (auto scheme : kAuthSchemes)
    if (iequals_ascii(word, scheme)) return value.size() - trim_start(value.substr(end)).size();
  return 0;
}

// At most three characters, such as "-H" or "/p". After an option that expects a value, the walk
// reads such a token as a new option and not as the value.
bool is_short_option(std::string_view t) {
  return !t.empty() && t.size() <= 3 && (t[0] == '-' || t[0] == '/');
}

// A value that is one reference with a default, "${API_KEY:-none}": the reference is how the
// secret stays out of the file, and only the default is file text that may be one. The offset
// and length of the default; nothing for any other value.
std::optional<std::pair<size_t, size_t>> lone_default(std::string_view value) {
  if (skip_env_ref(value, 0) != value.size()) return std::nullopt;
  auto ref = env_ref_at(value, 0);
  if (!ref || !ref->fallback || ref->fallback->empty()) return std::nullopt;
  return std::make_pair(value.size() - 1 - ref->fallback->size(), ref->fallback->size());
}

// What the tokens so far say about the next one: nothing, that it is a secret value, or that it is
// a "name:password" pair of which only the part after the colon is hidden.
enum class Mode { Normal, SecretNext, CredentialsNext };

// One pass over a token list; the mode carries from one token to the next.
class TokenWalk {
 public:
  explicit TokenWalk(SecretSet& set) : set_(set) {}

  // Tokens must come in their original order. With "-H", "X-Api-Key:", "Bearer", "abc", the first
  // sets SecretNext, the header name and the scheme word pass through with that mode kept, and
  // "abc" is hidden.
  std::string next(const std::string& t) {
    if (iequals_ascii(t, "bearer")) {
      mode_ = Mode::SecretNext;
      return t;
    }
    if (mode_ == Mode::SecretNext) {
      if (!t.empty() && t.back() == ':') {
        std::string_view name(t.data(), t.size() - 1);
        bool header_like = name.find('-') != npos && name[0] >= 'A' && name[0] <= 'Z';
        if (header_like || is_secret_name(name)) return t;
      }
      if (iequals_ascii(t, "token") || iequals_ascii(t, "basic")) return t;
      // The mode is reset before the token is examined, so that a token starting with "--" falls
      // through to normal(), which may set a mode of its own for the token after it.
      mode_ = Mode::Normal;
      if (t.rfind("--", 0) != 0 && !is_short_option(t)) return hide_value(t);
    } else if (mode_ == Mode::CredentialsNext) {
      mode_ = Mode::Normal;
      if (!is_short_option(t)) {
        if (auto r = redact_credentials(t, set_)) return *r;
      }
    }
    return normal(t);
  }

 private:
  std::string hide_whole(const std::string& t) {
    if (auto fallback = lone_default(t)) return hide_default(t, 0, *fallback);
    std::string bare = bare_credential(t);
    if (only_env_refs(bare)) return t;
    add_secret(set_, t);
    add_secret(set_, bare);
    if (!is_plain_token(t)) set_.may_decide = true;
    return std::string(kRedacted);
  }

  // `t` with only the default of its reference value (at `value` in `t`) hidden.
  std::string hide_default(const std::string& t, size_t value, std::pair<size_t, size_t> fallback) {
    std::string_view text = std::string_view(t).substr(value + fallback.first, fallback.second);
    add_secret(set_, text);
    if (!is_plain_token(text)) set_.may_decide = true;
    return t.substr(0, value + fallback.first) + std::string(kRedacted) + "}";
  }

  // The value after a secret option or -H. A header line keeps its name, and a scheme word at the
  // start of its value, in sight; the rest of the value goes as one piece. Remembering its words
  // one by one would hide common words everywhere, and hiding only the words that look secret
  // leaves the rest of a cookie or a signed header readable.
  std::string hide_value(const std::string& t) {
    size_t start = header_value_start(t);
    if (start == npos) return hide_whole(t);
    std::string_view rest = trim(std::string_view(t).substr(start));
    // In "X-Key: Bearer abc" the value starts at 7 and the scheme takes 7 more, so the text is cut
    // at 14 and "X-Key: Bearer " stays in sight. The sum holds because `start` already lies past
    // the whitespace.
    size_t hidden = start + scheme_length(rest);
    std::string_view secret = trim(std::string_view(t).substr(hidden));
    if (only_env_refs(secret)) return t;  // also a bare scheme word or an empty value
    add_secret(set_, rest);
    add_secret(set_, bare_credential(rest));
    add_secret(set_, secret);
    if (!is_plain_token(secret)) set_.may_decide = true;
    return t.substr(0, hidden) + std::string(kRedacted);
  }

  // The words of `t` walked from normal mode, joined by single spaces, when any of them changed.
  std::optional<std::string> walk_words(const std::string& t) {
    // The inner walk shares the set but has its own mode, so an option at the end of these words
    // does not claim the next outer token. When nothing changed, the caller keeps the original
    // token with its spacing.
    TokenWalk inner(set_);
    bool changed = false;
    std::string joined;
    for (auto word : split_words(t)) {
      std::string w(word);
      std::string o = inner.next(w);
      changed = changed || o != w;
      if (!joined.empty()) joined += ' ';
      joined += o;
    }
    if (!changed) return std::nullopt;
    if (contains_shell_chars(remove_env_refs(t))) set_.may_decide = true;
    return joined;
  }

  std::string normal(const std::string& t) {
    if (t.rfind("Basic ", 0) == 0 || istarts_with_ascii(t, "bearer ") || has_token_prefix(t)) return hide_whole(t);

    size_t sep = npos;
    for (size_t i = 0; i < t.size(); ++i) {
      // The ":" of "${NAME:-default}" divides nothing: a reference is how secrets stay out of files.
      if (size_t past = skip_env_ref(t, i); past != i) {
        i = past - 1;
        continue;
      }
      if (t[i] != '=' && t[i] != ':') continue;
      std::string_view name(t.data(), i);
      if (contains_whitespace(name)) break;
      if (t[i] == ':') {
        size_t k = 0;
        while (k < name.size() && name[k] == '/') ++k;
        if (name.find_first_of("/\\", k) != npos) continue;
      }
      sep = i;
      break;
    }
    if (sep != npos) {
      std::string_view name(t.data(), sep);
      std::string_view value = std::string_view(t).substr(sep + 1);
      std::string prefix = t.substr(0, sep + 1);
      if (name == "--user" || name == "--proxy-user") {
        if (auto r = redact_credentials(value, set_)) return prefix + *r;
      }
      if (is_secret_name(name) && trim(value).substr(0, 2) != "//") {
        if (value.empty()) {
          mode_ = Mode::SecretNext;
          return t;
        }
        if (only_env_refs(value)) return t;
        if (auto fallback = lone_default(value)) return hide_default(t, sep + 1, *fallback);
        add_secret(set_, value);
        add_secret(set_, bare_credential(value));
        if (!is_plain_token(value)) set_.may_decide = true;
        return prefix + std::string(kRedacted);
      }
    }

    if (t == "-H") {
      mode_ = Mode::SecretNext;
      return t;
    }
    if (t == "-u" || t == "--user" || t == "--proxy-user") {
      mode_ = Mode::CredentialsNext;
      return t;
    }
    if (!t.empty() && (t[0] == '-' || t[0] == '/') && t.find_first_of(":=") == npos && is_secret_name(t)) {
      mode_ = Mode::SecretNext;
      return t;
    }

    if (contains_whitespace(t)) {
      if (auto words = walk_words(t)) return *words;
    }
    if (t.find("://") != npos) return redact_urls(t, set_);
    if (auto r = redact_pairs(t, set_)) return *r;
    return redact_urls(t, set_);
  }

  SecretSet& set_;
  Mode mode_ = Mode::Normal;
};

}  // namespace

std::optional<std::string> redact_credentials(std::string_view text, SecretSet& set) {
  // A one-letter user name still counts ("a:pw"); a drive letter is followed by a slash and is not.
  size_t colon = npos;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (size_t past = skip_env_ref(text, i); past != i) {
      i = past - 1;
      continue;
    }
    if (i >= 1 && text[i] == ':' && text[i + 1] != '/' && text[i + 1] != '\\') {
      colon = i;
      break;
    }
  }
  if (colon == npos) return std::nullopt;
  std::string_view before = text.substr(0, colon), after = text.substr(colon + 1);
  if (all_digits(before) && all_digits(after)) return std::nullopt;  // a port mapping or a time
  if (only_env_refs(after)) return std::nullopt;
  add_secret(set, after);
  if (!is_plain_token(after)) set.may_decide = true;
  return std::string(before) + ":" + std::string(kRedacted);
}

// "a=1;password=abc" becomes "a=1;password=[redacted]" if only the second name is a secret one.
// Separators are copied as they stand, and nullopt means that nothing was hidden.
std::optional<std::string> redact_pairs(std::string_view text, SecretSet& set) {
  std::string out;
  bool changed = false;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ';' && text[i] != '&' && text[i] != ',') continue;
    std::string_view piece = text.substr(start, i - start);
    size_t eq = piece.find('=');
    std::string_view value = eq == npos ? std::string_view() : piece.substr(eq + 1);
    if (eq != npos && is_secret_name(piece.substr(0, eq)) && !value.empty() && !only_env_refs(value)) {
      add_secret(set, value);
      out.append(piece.substr(0, eq + 1));
      out.append(kRedacted);
      changed = true;
    } else {
      out.append(piece);
    }
    if (i < text.size()) out += text[i];
    start = i + 1;
  }
  if (!changed) return std::nullopt;
  return out;
}

std::string redact_urls(std::string_view text, SecretSet& set) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    size_t scheme_end = text.find("://", pos);
    if (scheme_end == npos) {
      out.append(text.substr(pos));
      return out;
    }
    size_t start = scheme_end + 3;
    out.append(text.substr(pos, start - pos));
    size_t end = start;
    while (end < text.size()) {
      char c = text[end];
      // Quotes, angle brackets and whitespace end a URL, so one inside markup or a quoted argument
      // does not swallow the text behind it. A second "://" before such an end belongs to the same
      // URL.
      if (c == '"' || c == '\'' || c == '<' || c == '>' || whitespace_at(text, end)) break;
      ++end;
    }
    out += redact_url_remainder(text.substr(start, end - start), set);
    pos = end;
  }
}

std::vector<std::string> redact_tokens(const std::vector<std::string>& tokens, SecretSet& set) {
  // One walk serves the whole list, since an option and its value are separate tokens. The result
  // has the same length and order as the input.
  TokenWalk walk(set);
  std::vector<std::string> out;
  out.reserve(tokens.size());
  for (const auto& t : tokens) out.push_back(walk.next(t));
  return out;
}

std::string redact_text(const SecretSet& known, std::string_view text) {
  SecretSet scratch;
  // The URL pass runs first, on the URLs as written. What it finds goes into `scratch` and is
  // forgotten, so it is hidden inside its URL but not elsewhere unless `known` holds it.
  return hide_known_secrets(known, redact_urls(text, scratch));
}

}  // namespace aruv
