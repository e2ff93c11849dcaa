#include "platform/policy_registry.h"

#include <windows.h>

#include "platform/win32/text.h"

namespace aruv::platform {

namespace {

HKEY root(RegistryHive hive) { return hive == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

bool missing(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

}  // namespace

const char* hive_name(RegistryHive hive) {
  return hive == RegistryHive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

Result<std::optional<uint32_t>> registry_dword(RegistryHive hive, const std::string& subkey, const std::string& value) {
  DWORD data = 0;
  DWORD size = sizeof data;
  LSTATUS status = RegGetValueW(root(hive), widen(subkey).c_str(), widen(value).c_str(), RRF_RT_REG_DWORD, nullptr, &data, &size);
  if (missing(status)) return std::optional<uint32_t>{};
  if (status != ERROR_SUCCESS) {
    return make_error(std::string("Cannot read ") + hive_name(hive) + "\\" + subkey + " (" + os_error_text(status) + ")");
  }
  return std::optional<uint32_t>(data);
}

Result<std::optional<std::vector<std::string>>> registry_texts(RegistryHive hive, const std::string& subkey) {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(root(hive), widen(subkey).c_str(), 0, KEY_QUERY_VALUE, &key);
  if (missing(status)) return std::optional<std::vector<std::string>>{};
  if (status != ERROR_SUCCESS) {
    return make_error(std::string("Cannot read ") + hive_name(hive) + "\\" + subkey + " (" + os_error_text(status) + ")");
  }
  std::vector<std::string> texts;
  // Policy lists are short; a bound keeps a strange key from holding the check.
  for (DWORD index = 0; index < 4096; ++index) {
    wchar_t name[16384];
    DWORD name_length = 16384;
    DWORD type = 0;
    wchar_t data[4096];
    DWORD data_size = sizeof data;
    status = RegEnumValueW(key, index, name, &name_length, nullptr, &type, reinterpret_cast<BYTE*>(data), &data_size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    size_t length = data_size / sizeof(wchar_t);
    while (length > 0 && data[length - 1] == L'\0') --length;
    texts.push_back(narrow(std::wstring_view(data, length)));
  }
  RegCloseKey(key);
  return std::optional<std::vector<std::string>>(std::move(texts));
}

}  // namespace aruv::platform
