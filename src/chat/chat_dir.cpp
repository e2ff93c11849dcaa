/*
 * Only joins path text onto the chosen base, so a caller that writes there creates the folder
 * first.
 */
#include "chat/chat_dir.h"

#include "platform/dirs.h"
#include "platform/program_files.h"

namespace aruv {

std::string chat_dir() {
  auto base = platform::local_app_data();
  std::string root = base ? *base : platform::temp_dir();
  return platform::join_path(platform::join_path(root, "AruvBrowser"), "chat");
}

}  // namespace aruv
