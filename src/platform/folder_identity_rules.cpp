// The data rules of folder identity; no OS calls, so every build runs their tests.
#include <cerrno>

#include "platform/folder_identity.h"
#include "util/text.h"
#include "util/utf8.h"

namespace aruv::platform {

ErrorCode classify_win32_error(uint32_t code) {
  switch (code) {
    case 2:  // file not found
    case 3:  // path not found
      return ErrorCode::NotFound;
    case 5:     // access denied
    case 65:    // network access denied
    case 1326:  // logon failure
      return ErrorCode::AccessDenied;
    case 15:    // invalid drive
    case 21:    // not ready
    case 51:    // remote not listening
    case 53:    // bad network path
    case 54:    // network busy
    case 55:    // device does not exist
    case 58:    // bad network response
    case 59:    // unexpected network error
    case 64:    // network name deleted
    case 67:    // bad network name
    case 121:   // semaphore timeout
    case 1201:  // connection unavailable
    case 1222:  // no network
    case 1231:  // network unreachable
    case 1232:  // host unreachable
    case 2250:  // not connected
      return ErrorCode::Unavailable;
    case 267:  // not a directory
      return ErrorCode::NotDirectory;
    default:
      return ErrorCode::SystemError;
  }
}

ErrorCode classify_errno(int e) {
  if (e == ENOENT) return ErrorCode::NotFound;
  if (e == EACCES || e == EPERM) return ErrorCode::AccessDenied;
  if (e == ENOTDIR) return ErrorCode::NotDirectory;
  if (e == ENODEV || e == EIO || e == ENXIO) return ErrorCode::Unavailable;
  // The POSIX counterparts of the Win32 network and device errors above; not every C library
  // defines all of them.
#ifdef ESTALE
  if (e == ESTALE) return ErrorCode::Unavailable;
#endif
#ifdef ENOMEDIUM
  if (e == ENOMEDIUM) return ErrorCode::Unavailable;
#endif
#ifdef EHOSTDOWN
  if (e == EHOSTDOWN) return ErrorCode::Unavailable;
#endif
#ifdef EHOSTUNREACH
  if (e == EHOSTUNREACH) return ErrorCode::Unavailable;
#endif
#ifdef ENETUNREACH
  if (e == ENETUNREACH) return ErrorCode::Unavailable;
#endif
#ifdef ENOTCONN
  if (e == ENOTCONN) return ErrorCode::Unavailable;
#endif
#ifdef ETIMEDOUT
  if (e == ETIMEDOUT) return ErrorCode::Unavailable;
#endif
  return ErrorCode::SystemError;
}

std::optional<uint32_t> win32_error_of_hresult(uint32_t hresult) {
  constexpr uint32_t kFacilityWin32 = 7;
  if ((hresult & 0x80000000u) && ((hresult >> 16) & 0x1fffu) == kFacilityWin32) return hresult & 0xffffu;
  return std::nullopt;
}

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the component starting at `from` (up to the next separator or the end).
size_t component_end(std::string_view p, size_t from) {
  size_t i = from;
  while (i < p.size() && !is_sep(p[i])) ++i;
  return i;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Length of the prefix plus its root separator (if present), and whether the prefix ends in a
// root; 0 when the path has no prefix.
struct PrefixInfo {
  size_t prefix_end = 0;  // end of the prefix
  bool has_root = false;  // a root separator follows, or the prefix implies one
};

std::optional<PrefixInfo> parse_prefix(std::string_view p) {
  // Drive: "C:" then a separator for a root.
  if (p.size() >= 2 && is_letter(p[0]) && p[1] == ':') {
    return PrefixInfo{2, p.size() >= 3 && is_sep(p[2])};
  }
  if (p.size() < 2 || !is_sep(p[0]) || !is_sep(p[1])) return std::nullopt;
  // Verbatim "\\?\" and device "\\.\" prefixes imply their root.
  if (p.size() >= 4 && (p[2] == '?' || p[2] == '.') && is_sep(p[3])) {
    size_t first = component_end(p, 4);
    if (first == 4) return std::nullopt;
    std::string_view name = p.substr(4, first - 4);
    if (p[2] == '?' && equals_ignoring_case(name, "UNC")) {
      if (first >= p.size()) return std::nullopt;
      size_t server = component_end(p, first + 1);
      if (server == first + 1) return std::nullopt;
      size_t share = server < p.size() ? component_end(p, server + 1) : server;
      return PrefixInfo{share, true};
    }
    return PrefixInfo{first, true};
  }
  // UNC "\\server\share".
  size_t server = component_end(p, 2);
  if (server == 2 || server >= p.size()) return std::nullopt;
  size_t share = component_end(p, server + 1);
  if (share == server + 1) return std::nullopt;
  return PrefixInfo{share, true};
}

}  // namespace

bool is_absolute_windows_path(std::string_view path) {
  auto prefix = parse_prefix(path);
  return prefix && prefix->has_root;
}

std::optional<std::string> windows_path_root(std::string_view path) {
  auto prefix = parse_prefix(path);
  if (!prefix || !prefix->has_root) return std::nullopt;
  return std::string(path.substr(0, prefix->prefix_end)) + "\\";
}

std::string file_id_identity(uint64_t volume_serial, const std::array<uint8_t, 16>& file_id) {
  std::string out = "file:";
  append_hex(out, volume_serial, 16);
  out += ':';
  for (uint8_t byte : file_id) append_hex(out, byte, 2);
  return out;
}

std::string legacy_identity(uint32_t volume_serial, uint32_t index_high, uint32_t index_low) {
  std::string out = "file-legacy:";
  append_hex(out, volume_serial, 8);
  out += ':';
  append_hex(out, index_high, 8);
  append_hex(out, index_low, 8);
  return out;
}

std::string path_identity(std::u16string_view final_path) {
  std::string out = "path:";
  for (char16_t unit : final_path) append_hex(out, unit, 4);
  return out;
}

std::u16string utf16_of(std::string_view s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    const Utf8Char c = decode_utf8(s, i);
    // A byte that starts no well-formed character stands for U+FFFD on its own.
    char32_t cp = c.length ? c.code_point : 0xFFFD;
    const size_t len = c.length ? c.length : 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

Result<std::string> choose_windows_identity(const WindowsIdentityQueries& queries) {
  FileIdQuery id = queries.file_id();
  if (id.error == 0) {
    for (uint8_t byte : id.file_id) {
      if (byte != 0) return file_id_identity(id.volume_serial, id.file_id);
    }
  } else {
    // Invalid function, not supported, invalid parameter, call not implemented: the file
    // system has no extended IDs, so try the older sources.
    bool unsupported = id.error == 1 || id.error == 50 || id.error == 87 || id.error == 120;
    if (!unsupported) return queries.error(id.error);
  }
  LegacyIndexQuery legacy = queries.legacy_index();
  if (legacy.error == 0 && (legacy.index_high != 0 || legacy.index_low != 0)) {
    return legacy_identity(legacy.volume_serial, legacy.index_high, legacy.index_low);
  }
  FinalPathQuery final_path = queries.final_path();
  if (final_path.error != 0) return queries.error(final_path.error);
  return path_identity(final_path.path);
}

namespace {

void fnv1a(uint64_t& hash, std::string_view bytes) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
}

void put_be64(std::array<uint8_t, 16>& out, size_t at, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (56 - 8 * i));
}

}  // namespace

std::string choose_posix_identity(const PosixIdentityFacts& facts) {
  if (!facts.birth_time_ns && !facts.file_handle) return path_identity(utf16_of(facts.final_path));
  // The inode number alone can come back for a new folder; the birth time and the handle's
  // generation do not, so they make up the second half of the ID.
  uint64_t hash = 0xcbf29ce484222325ull;
  if (facts.birth_time_ns) {
    char bytes[9] = {'b'};
    for (int i = 0; i < 8; ++i) bytes[1 + i] = static_cast<char>(*facts.birth_time_ns >> (8 * i));
    fnv1a(hash, std::string_view(bytes, sizeof bytes));
  }
  if (facts.file_handle) {
    fnv1a(hash, "h");
    fnv1a(hash, *facts.file_handle);
  }
  std::array<uint8_t, 16> id{};
  put_be64(id, 0, facts.inode);
  put_be64(id, 8, hash);
  return file_id_identity(facts.device, id);
}

}  // namespace aruv::platform
