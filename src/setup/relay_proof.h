#pragma once
// The last link an agent depends on: the installed program's "mcp" mode, started as an agent
// CLI starts it, lists the tools and gets an answer from the browser for list_tabs.
#include <chrono>
#include <string>

#include "util/result.h"

namespace aruv {

struct RelayProof {
  size_t tools = 0;
  bool list_tabs_error = false;  // the tool answered with an error (its text in `answer`)
  std::string answer;            // the first text the tool returned, cut to a line
};

// Errors say which step did not answer or what went wrong.
Result<RelayProof> prove_relay(const std::string& binary_path, std::chrono::milliseconds deadline);

}  // namespace aruv
