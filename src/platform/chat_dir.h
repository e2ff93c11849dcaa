#pragma once
// The neutral working folder of agents, probes and per-turn files when no workspace is chosen.
#include <string>

#include "util/result.h"

namespace aruv {

// <local app data>/AruvBrowser/chat, or <temp>/AruvBrowser/chat when there is no usable local
// app data folder. Computed from the environment on each call; the folder is not created.
std::string chat_dir();

// chat_dir, created if missing, as a folder of this user's only; the error says why not.
Result<std::string> create_chat_dir();

}  // namespace aruv
