#pragma once
// Failures as values: a message for the user, a code the program branches on and, for readers,
// where in the text it went wrong. The code's wire spelling comes from error_code_name only.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace aruv {

enum class ErrorCode {
  None,  // no machine code; the wire shows an empty string
  NumberOutOfRange,
  AcceptTransient,
  FileExists,
  CredentialsRefused,
  HostUnreachable,
  PortTaken,
  NotOurHost,  // the program on the endpoint's port answered, but not as an Aruv Browser host
  NotFound,
  Changed,
  Unsupported,
  Unavailable,
  InvalidRequest,
  WorkspaceError,
  PickerBusy,
  NotDirectory,
  NotAFolder,   // the object opened is no directory; no system text
  SystemError,  // any other failure of a system call
  AccessDenied,
  IdentityChanged,
  SkillMissing,
  // An agent's failures; the error names the agent, whose id starts the wire name
  // ("claude_missing").
  AgentMissing,       // program not on PATH
  AgentNotReady,      // not signed in or not configured
  AgentIncompatible,  // the CLI does not accept our command line
};

// The code as the extension and the logs spell it ("not_found"); None is "". An agent code
// alone gives its ending ("missing"); error_code_name(AgentCode) gives the whole name.
std::string_view error_code_name(ErrorCode code);

// An agent code with the id of the agent it belongs to (an adapter's id, which lives as long as
// the process).
struct AgentCode {
  ErrorCode code = ErrorCode::None;
  std::string_view agent;
};

// "{agent}_{ending}" for an agent code of a named agent, else error_code_name(code.code). The one
// place the agents' wire names are made.
std::string error_code_name(AgentCode code);

// Where a reader stopped: 1-based line and column when the format has lines, else a byte offset.
struct TextPosition {
  std::size_t line = 0;
  std::size_t column = 0;
  std::size_t offset = 0;
  bool operator==(const TextPosition&) const = default;
};

struct [[nodiscard]] Error {
  std::string message;
  ErrorCode code = ErrorCode::None;
  std::optional<TextPosition> position;
  std::string_view agent;  // whose failure an agent code is; empty for every other code

  Error() = default;
  explicit Error(std::string m, ErrorCode c = ErrorCode::None, std::optional<TextPosition> p = std::nullopt)
      : message(std::move(m)), code(c), position(p) {}
  Error(std::string m, AgentCode c) : message(std::move(m)), code(c.code), agent(c.agent) {}

  AgentCode agent_code() const { return {code, agent}; }

  // "context: message", code and position kept.
  Error with_context(std::string_view context) &&;
};

namespace detail {
// Reading the wrong side of a Result is a bug in the caller: report it and abort.
[[noreturn]] void bad_result_access(const char* what, const Error* error);
}  // namespace detail

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return *checked_value(); }
  const T& value() const& { return *checked_value(); }
  T&& value() && { return std::move(*checked_value()); }
  T* operator->() { return checked_value(); }
  const T* operator->() const { return checked_value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const Error& error() const& { return *checked_error(); }
  Error take_error() && { return std::move(*checked_error()); }

  Result with_context(std::string_view context) && {
    if (ok()) return std::move(*this);
    return std::move(*checked_error()).with_context(context);
  }

 private:
  T* checked_value() {
    if (T* v = std::get_if<0>(&v_)) return v;
    detail::bad_result_access("value() of a failed Result", std::get_if<1>(&v_));
  }
  const T* checked_value() const { return const_cast<Result*>(this)->checked_value(); }
  Error* checked_error() {
    if (Error* e = std::get_if<1>(&v_)) return e;
    detail::bad_result_access("error() of a successful Result", nullptr);
  }
  const Error* checked_error() const { return const_cast<Result*>(this)->checked_error(); }

  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { return *checked_error(); }
  Error take_error() && { return std::move(*checked_error()); }

  Result with_context(std::string_view context) && {
    if (ok()) return {};
    return std::move(*error_).with_context(context);
  }

 private:
  const Error* checked_error() const {
    if (!error_) detail::bad_result_access("error() of a successful Status", nullptr);
    return &*error_;
  }
  Error* checked_error() {
    if (!error_) detail::bad_result_access("error() of a successful Status", nullptr);
    return &*error_;
  }

  std::optional<Error> error_;
};

using Status = Result<void>;

inline Error make_error(std::string message, ErrorCode code = ErrorCode::None) {
  return Error(std::move(message), code);
}
inline Error make_error(std::string message, AgentCode code) { return Error(std::move(message), code); }

// The wire name of the error's code, the agent's id included for an agent code.
inline std::string error_code_name(const Error& error) { return error_code_name(error.agent_code()); }

// A failure dropped on purpose; `why` says why losing it is harmless, for the reader.
template <typename T>
void ignore_error(const Result<T>&, [[maybe_unused]] const char* why) {}

// A value that is not a Result (a flag, a copy the call also made) dropped on purpose; `why`
// says why it does not matter.
template <typename T>
void ignore_result(T&&, [[maybe_unused]] const char* why) {}

namespace detail {
template <typename T>
Error error_of(Result<T>&& result) { return std::move(result).take_error(); }
template <typename T>
Error error_of(const Result<T>& result) { return result.error(); }
}  // namespace detail

}  // namespace aruv

#define ARUV_CONCAT_INNER(a, b) a##b
#define ARUV_CONCAT(a, b) ARUV_CONCAT_INNER(a, b)

// Returns the error of `expr` (a Result or Status, or a named one) from the enclosing function;
// with a second argument, "context: " goes before its message, and its code and position stay:
//   ARUV_TRY(write_manifest(path));
//   ARUV_TRY(child.start(), "Cannot start " + label);
#define ARUV_TRY(...) ARUV_TRY_PICK(__VA_ARGS__, ARUV_TRY_WITH_CONTEXT, ARUV_TRY_PLAIN, )(__VA_ARGS__)
#define ARUV_TRY_PICK(a, b, chosen, ...) chosen
#define ARUV_TRY_PLAIN(expr)                                                                    \
  do {                                                                                          \
    auto&& aruv_try_result_ = (expr);                                                           \
    if (!aruv_try_result_.ok())                                                                 \
      return ::aruv::detail::error_of(std::forward<decltype(aruv_try_result_)>(aruv_try_result_)); \
  } while (false)
#define ARUV_TRY_WITH_CONTEXT(expr, context)                                                                    \
  do {                                                                                                          \
    auto&& aruv_try_result_ = (expr);                                                                           \
    if (!aruv_try_result_.ok())                                                                                 \
      return ::aruv::detail::error_of(std::forward<decltype(aruv_try_result_)>(aruv_try_result_)).with_context(context); \
  } while (false)

// `lhs = value of expr`, or returns its error (with "context: " before it when a third argument
// is given): ARUV_ASSIGN_OR_RETURN(auto text, read_text(path));
#define ARUV_ASSIGN_OR_RETURN(...) \
  ARUV_ASSIGN_PICK(__VA_ARGS__, ARUV_ASSIGN_WITH_CONTEXT, ARUV_ASSIGN_PLAIN, )(__VA_ARGS__)
#define ARUV_ASSIGN_PICK(a, b, c, chosen, ...) chosen
#define ARUV_ASSIGN_PLAIN(lhs, expr) ARUV_ASSIGN_OR_RETURN_IMPL(ARUV_CONCAT(aruv_result_, __LINE__), lhs, expr)
#define ARUV_ASSIGN_WITH_CONTEXT(lhs, expr, context) \
  ARUV_ASSIGN_OR_RETURN_CONTEXT_IMPL(ARUV_CONCAT(aruv_result_, __LINE__), lhs, expr, context)
#define ARUV_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)          \
  auto tmp = (expr);                                        \
  if (!tmp.ok()) return std::move(tmp).take_error();        \
  lhs = std::move(tmp).value()
#define ARUV_ASSIGN_OR_RETURN_CONTEXT_IMPL(tmp, lhs, expr, context)             \
  auto tmp = (expr);                                                            \
  if (!tmp.ok()) return std::move(tmp).take_error().with_context(context);      \
  lhs = std::move(tmp).value()
