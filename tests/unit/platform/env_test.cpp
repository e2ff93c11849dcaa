/*
 * Sets, reads back and clears one variable through the platform layer, showing that unset is a
 * success without a value and that non-ASCII text survives the round trip.
 */
#include <gtest/gtest.h>

#include "platform/env.h"

namespace aruv {
namespace {

TEST(EnvVar, UnsetSetAndInvalidUnicode) {
  platform::set_env_var("ARUV_TEST_VARIABLE", std::nullopt);
  auto unset = platform::env_var("ARUV_TEST_VARIABLE");
  ASSERT_TRUE(unset.ok());
  EXPECT_FALSE(unset->has_value());

  platform::set_env_var("ARUV_TEST_VARIABLE", "+8080 \xC3\xA9");
  auto set = platform::env_var("ARUV_TEST_VARIABLE");
  ASSERT_TRUE(set.ok() && set->has_value());
  EXPECT_EQ(**set, "+8080 \xC3\xA9");
  platform::set_env_var("ARUV_TEST_VARIABLE", std::nullopt);
}

}  // namespace
}  // namespace aruv
