/*
 * Starts further copies of the running program through CreateProcessW. start_copy and start_daemon
 * only choose creation flags and whether our streams are shared; start_self does the rest and
 * returns the process id, or 0 on failure. No helper process stands between, and no handle to the
 * new process is kept.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "os.h"

namespace test_child {
namespace {

// Asks for the length first, then converts. Empty text returns early because MultiByteToWideChar
// treats a length of 0 as an error.
std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

}  // namespace

// Text mode would write each line feed as two bytes, so byte counts would no longer match what was
// asked for.
void init_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

uint32_t own_pid() { return GetCurrentProcessId(); }

namespace {

uint32_t start_self(const std::vector<std::string>& args, DWORD extra_flags, bool keep_output, bool bare) {
  wchar_t self[MAX_PATH + 1];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  // A path too long for the buffer is cut and gives n = MAX_PATH + 1, so it is refused here.
  if (n == 0 || n > MAX_PATH) return 0;
  // The arguments here are plain words.
  std::wstring line = L"\"" + std::wstring(self, n) + L"\"";
  for (const auto& a : args) line += L" " + widen(a);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  // TRUE makes the NUL handle inheritable; otherwise the copy could not use it.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE null_handle = keep_output ? nullptr
                                   : CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 &sa, OPEN_EXISTING, 0, nullptr);
  si.hStdInput = keep_output ? GetStdHandle(STD_INPUT_HANDLE) : null_handle;
  si.hStdOutput = keep_output ? GetStdHandle(STD_OUTPUT_HANDLE) : null_handle;
  si.hStdError = keep_output ? GetStdHandle(STD_ERROR_HANDLE) : null_handle;
  PROCESS_INFORMATION pi{};
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | extra_flags;
  // A program on Windows needs SystemRoot; nothing else of ours is passed on.
  wchar_t root[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
  // One zero ends the entry and a second ends the block.
  std::wstring block = L"SystemRoot=" + std::wstring(root) + L'\0' + L'\0';
  void* environment = bare ? block.data() : nullptr;
  std::fflush(nullptr);
  // CreateProcessW may change the command line in place, so it gets line's own writable buffer.
  BOOL started = CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, flags, environment, nullptr, &si, &pi);
  // A job that allows no breakaway refuses the flag; the copy then starts inside it.
  if (!started && (flags & CREATE_BREAKAWAY_FROM_JOB)) {
    flags &= ~CREATE_BREAKAWAY_FROM_JOB;
    started = CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, flags, environment, nullptr, &si, &pi);
  }
  if (null_handle && null_handle != INVALID_HANDLE_VALUE) CloseHandle(null_handle);
  if (!started) return 0;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}

}  // namespace

uint32_t start_copy(const std::vector<std::string>& args, Away away, bool bare) {
  return start_self(args, away == Away::Stay ? 0 : CREATE_NEW_PROCESS_GROUP, true, bare);
}

uint32_t start_daemon(const std::vector<std::string>& args, bool keep_output, bool bare) {
  return start_self(args, CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB, keep_output, bare);
}

std::string open_descriptors() { return {}; }

// Windows keeps all 32 bits of the code.
void exit_with(uint32_t code) {
  std::fflush(nullptr);
  ExitProcess(code);
}

}  // namespace test_child
