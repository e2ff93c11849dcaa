#include "platform/win32/handle_io.h"

#include "platform/win32/text.h"

namespace aruv::platform {

namespace {
// ReadFile and WriteFile take a DWORD count; a gigabyte at a time keeps well inside it.
constexpr size_t kMaxPiece = 0x40000000;
}  // namespace

Result<size_t> read_handle(HANDLE h, char* buffer, size_t size) {
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(size > kMaxPiece ? kMaxPiece : size);
  if (!ReadFile(h, buffer, want, &got, nullptr)) {
    DWORD err = GetLastError();
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return size_t{0};
    return make_error(os_error_text(err));
  }
  return static_cast<size_t>(got);
}

Status write_all_handle(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(bytes.size() > kMaxPiece ? kMaxPiece : bytes.size());
    if (!WriteFile(h, bytes.data(), want, &put, nullptr)) return make_error(last_os_error_text());
    bytes.remove_prefix(put);
  }
  return {};
}

}  // namespace aruv::platform
