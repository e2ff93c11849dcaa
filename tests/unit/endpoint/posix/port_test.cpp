// Environment values that are not UTF-8 can only be made on POSIX (Windows stores UTF-16).
#include <gtest/gtest.h>

#include "endpoint/port.h"
#include "support/env_scope.h"

namespace aruv {
namespace {

TEST(ParsePort, EnvironmentBytesThatAreNotUtf8AreReportedQuoted) {
  EnvScope env;
  env.set("ARUV_BROWSER_PORT", std::string("80\xFF" "80"));
  auto port = parse_port();
  ASSERT_FALSE(port.ok());
  EXPECT_EQ(port.error().message, "environment variable was not valid unicode: \"80\\xFF80\"");
}

}  // namespace
}  // namespace aruv
