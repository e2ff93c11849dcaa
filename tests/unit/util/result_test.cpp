/*
 * Checks how failures travel through Result and Status: they start in small helpers, are passed on
 * by ARUV_TRY and ARUV_ASSIGN_OR_RETURN, may gain context on the way, and are read back as
 * message, code and position. Most begin in parse_digit, whose errors the other digit helpers hand
 * on; boxed and unbox do the same with a move-only value. The last tests pin the names of the
 * error codes and the abort on reading the side a result does not hold. Including the header under
 * test first means it must compile on its own.
 */
#include "util/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace aruv {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return make_error(std::string("not a digit: ") + c, ErrorCode::Unsupported);
  return c - '0';
}

// The first failure returns at once, so "x4" reports x and the second character is never parsed.
Result<int> sum_of_two(const char* text) {
  ARUV_ASSIGN_OR_RETURN(int first, parse_digit(text[0]));
  ARUV_ASSIGN_OR_RETURN(const int second, parse_digit(text[1]));
  return first + second;
}

// Turns a Result<int> into a Status: the sum is dropped, but an error keeps its message and code.
Status check_two(const char* text) {
  ARUV_TRY(sum_of_two(text));
  return {};
}

Status check_named(const char* text) {
  Result<int> first = parse_digit(text[0]);
  ARUV_TRY(first);  // a named result is copied from, not moved out of
  EXPECT_EQ(*first, text[0] - '0');
  // The second argument is put before the message: "1b" gives "second place: not a digit: b".
  ARUV_TRY(parse_digit(text[1]), "second place");
  return {};
}

Result<std::unique_ptr<int>> boxed(bool ok) {
  if (!ok) return make_error("no box", ErrorCode::NotFound);
  return std::make_unique<int>(7);
}

Result<int> doubled(const char* text) {
  ARUV_ASSIGN_OR_RETURN(const int digit, parse_digit(text[0]), std::string("first of ") + text);
  return 2 * digit;
}

Result<int> unbox(bool ok) {
  // A unique_ptr cannot be copied, so this compiles only if the macro moves the value out.
  ARUV_ASSIGN_OR_RETURN(std::unique_ptr<int> box, boxed(ok));
  return *box;
}

TEST(Result, PropagationCarriesTheFirstFailureWithItsCode) {
  struct Case {
    const char* text;
    int sum;             // when ok
    const char* message; // when not
  };
  for (const Case& c : {Case{"34", 7, nullptr}, Case{"x4", 0, "not a digit: x"}, Case{"3y", 0, "not a digit: y"}}) {
    Result<int> sum = sum_of_two(c.text);
    Status checked = check_two(c.text);
    // ASSERT, not EXPECT: the reads below abort the whole process if the result holds the other
    // side.
    ASSERT_EQ(sum.ok(), c.message == nullptr) << c.text;
    ASSERT_EQ(checked.ok(), c.message == nullptr) << c.text;
    if (c.message) {
      EXPECT_EQ(sum.error().message, c.message);
      EXPECT_EQ(sum.error().code, ErrorCode::Unsupported);
      EXPECT_EQ(checked.error().message, c.message);
      EXPECT_EQ(checked.error().code, ErrorCode::Unsupported);
    } else {
      EXPECT_EQ(*sum, c.sum);
    }
  }
}

TEST(Result, ContextGoesBeforeTheMessageAndKeepsCodeAndPosition) {
  EXPECT_TRUE(check_named("12").ok());
  Status first = check_named("a2");
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message, "not a digit: a");
  Status second = check_named("1b");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message, "second place: not a digit: b");
  EXPECT_EQ(second.error().code, ErrorCode::Unsupported);

  Result<int> read = Error("unexpected '='", ErrorCode::None, TextPosition{3, 9, 41});
  Result<int> wrapped = std::move(read).with_context("servers.toml");
  ASSERT_FALSE(wrapped.ok());
  EXPECT_EQ(wrapped.error().message, "servers.toml: unexpected '='");
  ASSERT_TRUE(wrapped.error().position.has_value());
  EXPECT_EQ(*wrapped.error().position, (TextPosition{3, 9, 41}));
  // On a success, context changes nothing: the value is still 5.
  EXPECT_EQ(*Result<int>(5).with_context("unused"), 5);
  EXPECT_TRUE(Status().with_context("unused").ok());

  EXPECT_EQ(*doubled("4"), 8);
  Result<int> named = doubled("z");
  ASSERT_FALSE(named.ok());
  EXPECT_EQ(named.error().message, "first of z: not a digit: z");
  EXPECT_EQ(named.error().code, ErrorCode::Unsupported);
}

TEST(Result, MoveOnlyValuesPassThroughTheMacros) {
  ASSERT_TRUE(unbox(true).ok());
  EXPECT_EQ(*unbox(true), 7);
  ASSERT_FALSE(unbox(false).ok());
  EXPECT_EQ(unbox(false).error().code, ErrorCode::NotFound);
}

TEST(Result, EveryCodeHasItsOwnWireName) {
  // The extension and the tests read these spellings; None alone is empty.
  std::set<std::string> names;
  int count = 0;
  // The loop ends at AgentIncompatible, so a code placed after it in the enum is not checked until
  // this bound moves too.
  for (int i = 0; i <= static_cast<int>(ErrorCode::AgentIncompatible); ++i, ++count) {
    std::string name(error_code_name(static_cast<ErrorCode>(i)));
    EXPECT_EQ(name.empty(), i == 0) << i;
    for (char ch : name) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || ch == '_') << name;
    names.insert(name);
  }
  // The set drops duplicates, so the sizes agree only if no two codes share a name; the empty name
  // of None counts as one.
  EXPECT_EQ(static_cast<int>(names.size()), count);
  EXPECT_EQ(error_code_name(ErrorCode::AcceptTransient), "transient");
  EXPECT_EQ(error_code_name(ErrorCode::FileExists), "exists");
  EXPECT_EQ(error_code_name(ErrorCode::WorkspaceError), "workspace_error");
  // An agent code's name starts with the agent's id; without one it is the ending alone.
  EXPECT_EQ(error_code_name(AgentCode{ErrorCode::AgentNotReady, "codex"}), "codex_not_ready");
  EXPECT_EQ(error_code_name(make_error("x", AgentCode{ErrorCode::AgentMissing, "claude"})), "claude_missing");
  // NotFound is not an agent code, so the agent's id is left out of its name.
  EXPECT_EQ(error_code_name(AgentCode{ErrorCode::NotFound, "claude"}), "not_found");
  EXPECT_EQ(error_code_name(ErrorCode::AgentIncompatible), "incompatible");
}

using ResultDeathTest = ::testing::Test;

TEST_F(ResultDeathTest, ReadingTheWrongSideAbortsWithTheMessage) {
  // This style runs the test binary anew for each death test instead of only forking, which
  // matters once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH({ Result<int> r = make_error("the disk is full"); (void)r.value(); },
               "value\\(\\) of a failed Result: the disk is full");
  // Access through -> is guarded in the same way as value(), with the same message. The doubled
  // backslashes make the parentheses literal in the pattern.
  EXPECT_DEATH({ Result<std::string> r = make_error("gone"); (void)r->size(); }, "value\\(\\) of a failed Result: gone");
  EXPECT_DEATH({ Result<int> r = 3; (void)r.error(); }, "error\\(\\) of a successful Result");
  EXPECT_DEATH({ Status s; (void)std::move(s).take_error(); }, "error\\(\\) of a successful Status");
}

}  // namespace
}  // namespace aruv
