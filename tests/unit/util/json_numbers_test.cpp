// Numbers no double holds read as null, in place; everything else reads as parse_json reads it.
#include <gtest/gtest.h>

#include <string>

#include "util/json_numbers.h"

namespace aruv {
namespace {

TEST(ParseJsonKeepingHugeNumbers, HugeNumbersReadAsNullInPlace) {
  const std::string digits(5000, '9');
  struct Case {
    std::string text;
    std::string read;  // compact JSON, or the start of the error text
  } cases[] = {
      {"[1e400]", "[null]"},
      {"[-1e400,1]", "[null,1]"},
      {"{\"a\":" + digits + "}", R"({"a":null})"},
      {"[-" + digits + ".5E+2]", "[null]"},
      {R"(["1e400",1e400])", R"(["1e400",null])"},
      {R"(["\"1e400",1E999])", R"(["\"1e400",null])"},
      {"[1e308,1e-400,12]", "[1e+308,0.0,12]"},
      // A fault elsewhere is still named where it is.
      {"[1e400,\n x]", "parse error at line 2, column 2"},
      {"[1e400 1]", "parse error at line 1, column 8"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json_keeping_huge_numbers(c.text);
    if (parsed.ok()) EXPECT_EQ(dump_json(*parsed), c.read) << c.text.substr(0, 40);
    else EXPECT_EQ(parsed.error().message.substr(0, c.read.size()), c.read) << c.text.substr(0, 40);
  }
}

}  // namespace
}  // namespace aruv
