/*
 * The constructor creates an empty folder under the system's temporary path, and paths handed out
 * stay usable until the destructor deletes it.
 */
#pragma once
// A fresh folder for one test's files, removed with everything in it afterwards.
#include <atomic>
#include <filesystem>
#include <string>

#include "platform/process.h"

namespace aruv::test_support {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "aruv-test") {
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           (prefix + "-" + std::to_string(platform::current_process_id()) + "-" + std::to_string(counter++));
    // A reused process id can meet an old folder; its files would upset count().
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // A copy's destructor would delete the folder still in use.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    // The error_code overload reports failure without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  const std::filesystem::path& dir() const { return dir_; }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Counts direct entries, subfolders included; throws if sub is missing.
  size_t count(const std::string& sub) const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_ / sub)) ++n;
    return n;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace aruv::test_support
