/*
 * Copies the arguments after the program name; argc 0 gives none.
 */
#include "platform/args.h"

namespace aruv::platform {

std::vector<std::string> command_line_args(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace aruv::platform
