#pragma once
// Checking a local (stdio) MCP server: start it the way an agent would, speak the client side
// of MCP with it, and report its tool names or why it failed.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "probe/probe_reply.h"
#include "supervise/process_pool.h"
#include "secrets/secret_set.h"
#include "util/json.h"

namespace aruv {

// What a stdio definition says about starting its server.
struct ProbeTarget {
  std::string command;  // as written; one with a separator is relative to `cwd`
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // set on top of ours, in order
  std::vector<std::string> remove_env;                   // removed from ours before `env` is applied
  std::string cwd;
  SecretSet secrets;  // hidden in the reported tool names
};

enum class ProbeState { Connected, Failed, Unchecked };

struct ProbeOutcome {
  ProbeState state = ProbeState::Failed;
  std::vector<std::string> tools;
  std::string message;
};

inline constexpr std::chrono::seconds kProbeDeadline{30};
inline constexpr size_t kMaxProbeOutput = 4 * 1024 * 1024;
inline constexpr int kMaxToolPages = 16;

// Runs the whole conversation in a slot of the pool; the server and everything it started are
// gone when this returns. `deadline` counts from the spawn (tests shorten it).
ProbeOutcome probe_stdio_server(const ProbeTarget& target, ProcessPool& pool,
                                std::chrono::milliseconds deadline = kProbeDeadline);

// The outcome for a server we do not start (remote transports).
ProbeOutcome unchecked_probe();

// {"fingerprint","id","message","state","tools"} as the library reply carries it.
Json probe_result_json(const std::string& id, const std::string& fingerprint, const ProbeOutcome& outcome);

}  // namespace aruv
