/*
 * Creates a folder and its missing parents, turning failure into an error Status.
 */
#include <filesystem>
#include <system_error>

#include "platform/dirs.h"

namespace aruv::platform {

Status create_folder_with_parents(const std::string& path) {
  std::error_code error;
  // With an error_code nothing is thrown for file system errors; an existing folder leaves it
  // clear.
  std::filesystem::create_directories(std::filesystem::u8path(path), error);
  if (error) return make_error("Cannot create the folder " + path + " (" + error.message() + ")");
  return {};
}

}  // namespace aruv::platform
