/*
 * Reads, writes and deletes keys under HKEY_CURRENT_USER, dealing just with a key's default
 * (unnamed) value. Each call opens what it needs and leaves nothing open afterwards. A missing key
 * is a normal outcome when reading or deleting, while other failures become errors that name the
 * key.
 */
#include "platform/registry.h"

#include <windows.h>

#include <vector>

#include "platform/win32/text.h"

namespace aruv::platform {

bool has_registry() { return true; }

Status set_user_key_default(const std::string& subkey, const std::string& value) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, widen(subkey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return make_error("Cannot create HKCU\\" + subkey + " (" + os_error_text(status) + ")");
  std::wstring wide = widen(value);
  // The registry wants the length in bytes with the terminating null included: "ab" is stored as
  // (2 + 1) * 2 = 6 bytes.
  status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                          static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return make_error("Cannot write HKCU\\" + subkey + " (" + os_error_text(status) + ")");
  return {};
}

Result<std::optional<std::string>> user_key_default(const std::string& subkey) {
  std::wstring name = widen(subkey);
  DWORD size = 0;
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, name.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size);
  // A missing key and a key without a default value look the same to the caller: an empty
  // optional, not an error.
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return std::optional<std::string>();
  if (status != ERROR_SUCCESS) return make_error("Cannot read HKCU\\" + subkey + " (" + os_error_text(status) + ")");
  // The reported size is in bytes, so 6 bytes give 6 / 2 + 1 = 4 elements. A value that outgrows
  // this before the second read ends in an error.
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
  size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  status = RegGetValueW(HKEY_CURRENT_USER, name.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer.data(), &size);
  if (status != ERROR_SUCCESS) return make_error("Cannot read HKCU\\" + subkey + " (" + os_error_text(status) + ")");
  return std::optional<std::string>(narrow(buffer.data()));
}

// RegDeleteKeyW refuses a key that still has subkeys, so children must be deleted first.
Status delete_user_key(const std::string& subkey) {
  LSTATUS status = RegDeleteKeyW(HKEY_CURRENT_USER, widen(subkey).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND) {
    return make_error("Cannot delete HKCU\\" + subkey + " (" + os_error_text(status) + ")");
  }
  return {};
}

}  // namespace aruv::platform
