/*
 * Turns error codes into their wire names, puts context before an error's message and ends the
 * process when a Result is read on the wrong side. An agent's wire name takes two steps: the
 * ErrorCode overload gives the ending, and the AgentCode overload puts the agent's id before it.
 */
#include "util/result.h"

#include <cstdio>
#include <cstdlib>

namespace aruv {

std::string_view error_code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::None: return "";
    case ErrorCode::NumberOutOfRange: return "number_out_of_range";
    case ErrorCode::AcceptTransient: return "transient";
    case ErrorCode::FileExists: return "exists";
    case ErrorCode::CredentialsRefused: return "credentials_refused";
    case ErrorCode::HostUnreachable: return "host_unreachable";
    case ErrorCode::PortTaken: return "port_taken";
    case ErrorCode::NotOurHost: return "not_our_host";
    case ErrorCode::NotFound: return "not_found";
    case ErrorCode::Changed: return "changed";
    case ErrorCode::Unsupported: return "unsupported";
    case ErrorCode::Unavailable: return "unavailable";
    case ErrorCode::InvalidRequest: return "invalid_request";
    case ErrorCode::WorkspaceError: return "workspace_error";
    case ErrorCode::PickerBusy: return "picker_busy";
    case ErrorCode::NotDirectory: return "not_directory";
    case ErrorCode::NotAFolder: return "not_a_folder";
    case ErrorCode::SystemError: return "system_error";
    case ErrorCode::AccessDenied: return "access_denied";
    case ErrorCode::IdentityChanged: return "identity_changed";
    case ErrorCode::SkillMissing: return "skill_missing";
    case ErrorCode::AgentMissing: return "missing";
    case ErrorCode::AgentNotReady: return "not_ready";
    case ErrorCode::AgentIncompatible: return "incompatible";
  }
  // Reached only by a value that matches no enumerator; it reads like None.
  return "";
}

std::string error_code_name(AgentCode code) {
  const bool of_agent = code.code == ErrorCode::AgentMissing || code.code == ErrorCode::AgentNotReady ||
                        code.code == ErrorCode::AgentIncompatible;
  // Other codes ignore the agent: NotFound with agent "claude" stays "not_found", while
  // AgentMissing gives "claude_missing".
  if (!of_agent || code.agent.empty()) return std::string(error_code_name(code.code));
  return std::string(code.agent) + "_" + std::string(error_code_name(code.code));
}

// Only the message changes before the whole error is moved out, so the agent survives too; a
// second call puts its context in front of the first.
Error Error::with_context(std::string_view context) && {
  message = std::string(context) + ": " + message;
  return std::move(*this);
}

namespace detail {

void bad_result_access(const char* what, const Error* error) {
  // `error` is null when error() was called on a success; then `what` is printed alone.
  std::fprintf(stderr, "aruv: %s%s%s\n", what, error ? ": " : "", error ? error->message.c_str() : "");
  std::fflush(stderr);
  std::abort();
}

}  // namespace detail
}  // namespace aruv
