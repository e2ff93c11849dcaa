#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "os.h"

namespace test_child {
namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

}  // namespace

void init_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

uint32_t own_pid() { return GetCurrentProcessId(); }

uint32_t start_copy(const std::vector<std::string>& args, bool leave_group) {
  wchar_t self[MAX_PATH + 1];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return 0;
  // The arguments here are plain words.
  std::wstring line = L"\"" + std::wstring(self, n) + L"\"";
  for (const auto& a : args) line += L" " + widen(a);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  DWORD flags = CREATE_NO_WINDOW | (leave_group ? CREATE_NEW_PROCESS_GROUP : 0);
  std::fflush(nullptr);
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si, &pi)) return 0;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}

std::string open_descriptors() { return {}; }

void exit_with(uint32_t code) {
  std::fflush(nullptr);
  ExitProcess(code);
}

}  // namespace test_child
