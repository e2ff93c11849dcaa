// Environment values that are not UTF-8 can only be made on POSIX (Windows stores UTF-16).
#include <gtest/gtest.h>

#include "auth/token.h"
#include "support/env_scope.h"

namespace aruv {
namespace {

TEST(InstallationToken, EnvironmentBytesThatAreNotUtf8AreReportedQuoted) {
  EnvScope env;
  env.set("ARUV_BROWSER_TOKEN", std::string(40, 'k') + "\xC3");
  auto token = read_installation_token();
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error().message, "environment variable was not valid unicode: \"" + std::string(40, 'k') + "\\xC3\"");
}

}  // namespace
}  // namespace aruv
