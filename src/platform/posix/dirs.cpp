#include "platform/dirs.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/env.h"
#include "platform/posix/os_error.h"

namespace aruv::platform {

bool is_absolute_path(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string join_path(const std::string& base, const std::string& name) {
  if (base.empty() || base.back() == '/') return base + name;
  return base + "/" + name;
}

Result<std::string> local_app_data() {
  auto absolute_env = [](const char* name) -> std::optional<std::string> {
    auto value = env_var(name);
    if (value && *value && is_absolute_path(**value)) return **value;
    return std::nullopt;
  };
  if (auto dir = absolute_env("LOCALAPPDATA")) return *dir;
  if (auto dir = absolute_env("XDG_DATA_HOME")) return *dir;
  if (auto home = absolute_env("HOME")) return join_path(*home, ".local/share");
  return make_error("LOCALAPPDATA unavailable");
}

Result<std::string> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(last_os_error_text());
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string text = last_os_error_text();
      ::close(fd);
      return make_error(text);
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace aruv::platform
