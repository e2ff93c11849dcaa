/*
 * Finds which process listens on a local TCP port, using only /proc. The port leads to a socket
 * inode in the kernel's tables, and the inode to the process that holds a descriptor for it. What
 * cannot be read is skipped, so an empty answer means the owner was not found, not that the port
 * is free. A second lookup reads one variable from a process's environment.
 */
#include "platform/port_owner.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace aruv::platform {

namespace {

// Compared as text with the table's state column.
constexpr const char* kListenState = "0A";

std::optional<std::string> read_link(const std::string& path) {
  std::vector<char> buffer(4096);
  ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  // A full buffer may hold a cut target, so it counts as unreadable.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<size_t>(n));
}

// The socket inode of a listener on the port: 127.0.0.1 or any address, IPv4 or IPv6.
std::optional<std::string> listener_inode(uint16_t port) {
  char port_hex[8];
  // The tables show ports as four upper-case hex digits: 8080 becomes "1F90".
  std::snprintf(port_hex, sizeof port_hex, "%04X", static_cast<unsigned>(port));
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      // The columns are read in order up to the inode; a line with fewer is skipped.
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) continue;
      if (state != kListenState) continue;
      // The last colon separates the address from the port.
      size_t colon = local.rfind(':');
      if (colon == std::string::npos || local.substr(colon + 1) != port_hex) continue;
      const std::string address = local.substr(0, colon);
      bool loopback_or_any = address == "0100007F" || address == "00000000" ||
                             address == "00000000000000000000000000000000" ||
                             address == "00000000000000000000000001000000" ||
                             address == "0000000000000000FFFF00000100007F";
      if (loopback_or_any && inode != "0") return inode;
    }
  }
  return std::nullopt;
}

// Picks the process and descriptor numbers out of /proc listings, leaving "." and ".." and named
// entries aside. Empty text is refused.
bool all_digits(const char* text) {
  if (!*text) return false;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<PortOwner> loopback_listener(uint16_t port) {
  auto inode = listener_inode(port);
  if (!inode) return std::nullopt;
  // The form in which /proc shows a descriptor that is a socket: inode 123 reads "socket:[123]".
  const std::string wanted = "socket:[" + *inode + "]";
  DIR* processes = ::opendir("/proc");
  if (!processes) return std::nullopt;
  std::optional<PortOwner> owner;
  // Ends at the first holder found; a socket shared by several processes is reported for just one
  // of them.
  while (!owner) {
    dirent* entry = ::readdir(processes);
    if (!entry) break;
    if (!all_digits(entry->d_name)) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    DIR* fds = ::opendir((base + "/fd").c_str());
    if (!fds) continue;  // another user's process
    while (dirent* fd = ::readdir(fds)) {
      if (!all_digits(fd->d_name)) continue;
      // An unreadable link gives an empty optional, which also differs from `wanted`, so it is
      // skipped.
      if (read_link(base + "/fd/" + fd->d_name) != wanted) continue;
      PortOwner found;
      found.pid = static_cast<uint32_t>(std::stoul(entry->d_name));
      if (auto exe = read_link(base + "/exe")) {
        found.program = *exe;
      } else {
        // Without a readable exe link, the process's short name takes the place of the full path.
        std::ifstream comm(base + "/comm");
        std::getline(comm, found.program);
      }
      owner = found;
      break;
    }
    ::closedir(fds);
  }
  ::closedir(processes);
  return owner;
}

// Gives the value the process was started with; later changes by setenv need not show here.
std::optional<std::string> process_env_var(uint32_t pid, std::string_view name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  if (!in) return std::nullopt;
  std::string entry;
  // With the "=" included, a search for HOME does not match HOMEDIR=/x.
  const std::string prefix = std::string(name) + "=";
  // Entries end in NUL, not in a newline, so values that contain newlines stay whole.
  while (std::getline(in, entry, '\0')) {
    if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
  }
  return std::nullopt;
}

}  // namespace aruv::platform
