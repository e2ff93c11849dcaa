#include "platform/port_owner.h"

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <vector>

#include "platform/win32/text.h"
#include "platform/win32/unique_handle.h"

namespace aruv::platform {

std::optional<PortOwner> loopback_listener(uint16_t port) {
  ULONG size = 0;
  if (GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0) != ERROR_INSUFFICIENT_BUFFER) {
    return std::nullopt;
  }
  std::vector<unsigned char> buffer(size);
  if (GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0) != NO_ERROR) {
    return std::nullopt;
  }
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    if (ntohs(static_cast<u_short>(row.dwLocalPort)) != port) continue;
    const DWORD address = ntohl(row.dwLocalAddr);
    if (address != INADDR_LOOPBACK && address != INADDR_ANY) continue;
    // Wine's table names no owner (pid 0, which owns no socket on Windows).
    if (row.dwOwningPid == 0) return std::nullopt;
    PortOwner owner;
    owner.pid = row.dwOwningPid;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, row.dwOwningPid);
    if (process) {
      wchar_t name[MAX_PATH * 4];
      DWORD length = MAX_PATH * 4;
      if (QueryFullProcessImageNameW(process, 0, name, &length)) owner.program = narrow(std::wstring_view(name, length));
      CloseHandle(process);
    }
    return owner;
  }
  return std::nullopt;
}

// Reading another process's environment block needs its memory; the check says instead that
// it used its own PATH.
std::optional<std::string> process_env_var(uint32_t, std::string_view) { return std::nullopt; }

}  // namespace aruv::platform
