/*
 * Checks parse_port_text against a table of texts, each giving either a port from 1 to 65535 or
 * one exact error message.
 */
#include <gtest/gtest.h>

#include "endpoint/port.h"

namespace aruv {
namespace {

TEST(ParsePort, ExactMessages) {
  // Leading zeros and a plus sign are accepted, but a minus sign counts as an invalid digit. Zero
  // parses as a number and is refused afterwards, so "0" and "+0" get a message of their own.
  struct Case {
    std::string value;
    int port;  // -1 when an error is expected
    std::string error;
  } cases[] = {
      {"8080", 8080, ""},
      {"+8080", 8080, ""},
      {"65535", 65535, ""},
      {"00047831", 47831, ""},
      {"", -1, "cannot parse integer from empty string"},
      {"+", -1, "invalid digit found in string"},
      {" 80", -1, "invalid digit found in string"},
      {"-1", -1, "invalid digit found in string"},
      {"80a", -1, "invalid digit found in string"},
      {"65536", -1, "number too large to fit in target type"},
      {"99999999999999999999", -1, "number too large to fit in target type"},
      {"0", -1, "Invalid Aruv Browser port"},
      {"+0", -1, "Invalid Aruv Browser port"},
  };
  for (const auto& c : cases) {
    auto port = parse_port_text(c.value);
    if (c.port >= 0) {
      ASSERT_TRUE(port.ok()) << c.value;
      EXPECT_EQ(*port, c.port);
    } else {
      ASSERT_FALSE(port.ok()) << c.value;
      EXPECT_EQ(port.error().message, c.error) << c.value;
    }
  }
}

}  // namespace
}  // namespace aruv
