#pragma once
// The neutral working folder of agents, probes and per-turn files when no workspace is chosen.
#include <string>

namespace aruv {

// <local app data>/AruvBrowser/chat, or <temp>/AruvBrowser/chat when there is no usable local
// app data folder. Computed from the environment on each call; the folder is not created.
std::string chat_dir();

}  // namespace aruv
