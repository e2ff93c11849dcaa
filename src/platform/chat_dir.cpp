#include "platform/chat_dir.h"

#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/program_files.h"

namespace aruv {

namespace {
std::string chat_base() {
  auto base = platform::local_app_data();
  return base ? *base : platform::temp_dir();
}
}  // namespace

std::string chat_dir() { return platform::join_path(platform::join_path(chat_base(), "AruvBrowser"), "chat"); }

Result<std::string> create_chat_dir() {
  auto local = platform::local_app_data();
  if (local) {
    // Ours alone is what counts below; the local data folder itself may simply not exist yet.
    ARUV_TRY(platform::create_folders(*local));
  }
  const std::string base = local ? *local : platform::temp_dir();
  // The base may be a shared temporary folder: the folders made in it must be ours alone.
  ARUV_TRY(platform::create_private_folder(base, "AruvBrowser/chat"));
  return platform::join_path(platform::join_path(base, "AruvBrowser"), "chat");
}

}  // namespace aruv
