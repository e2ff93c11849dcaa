#pragma once
// The process's standard streams as raw byte streams (no text translation on any OS).
#include "util/io.h"

namespace aruv::platform {

// Called once at start: binary mode for stdin/stdout, broken pipes reported as errors.
void init_process_io();

Reader& stdin_reader();
Writer& stdout_writer();
Writer& stderr_writer();

}  // namespace aruv::platform
