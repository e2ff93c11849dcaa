// Environment values that are not UTF-8 can only be made on POSIX (Windows stores UTF-16).
#include <gtest/gtest.h>

#include "auth/token.h"
#include "endpoint/port.h"
#include "support/env_scope.h"

namespace aruv {
namespace {

TEST(EnvVar, BytesThatAreNotUtf8AreReportedQuoted) {
  EnvScope env;
  env.set("ARUV_BROWSER_PORT", std::string("80\xFF" "80"));
  auto port = parse_port();
  ASSERT_FALSE(port.ok());
  EXPECT_EQ(port.error().message, "environment variable was not valid unicode: \"80\\xFF80\"");

  env.set("ARUV_BROWSER_TOKEN", std::string(40, 'k') + "\xC3");
  auto token = read_installation_token();
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error().message, "environment variable was not valid unicode: \"" + std::string(40, 'k') + "\\xC3\"");
}

}  // namespace
}  // namespace aruv
