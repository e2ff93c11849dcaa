#pragma once
// Sets environment variables for one test and restores them afterwards.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace aruv {

class EnvScope {
 public:
  void set(const char* name, std::optional<std::string> value) {
    auto old = platform::env_var(name);
    saved_.emplace_back(name, old ? *old : std::nullopt);
    platform::set_env_var(name, value);
  }
  ~EnvScope() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) platform::set_env_var(it->first, it->second);
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace aruv
