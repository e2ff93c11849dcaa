#include <gtest/gtest.h>

#include "platform/stdio.h"

namespace {

// The tests run with the program's own process set-up: a write to a pipe whose reader has gone
// (a killed child's stdin) is an ordinary error there, not a SIGPIPE that ends the whole run.
class ProcessIoEnvironment : public testing::Environment {
 public:
  void SetUp() override { aruv::platform::init_process_io(); }
};

const testing::Environment* const kProcessIo = testing::AddGlobalTestEnvironment(new ProcessIoEnvironment);

}  // namespace
