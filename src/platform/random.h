#pragma once
#include <cstddef>

#include "util/result.h"

namespace aruv::platform {

// Fills the buffer from the OS cryptographic generator; the error text describes the failure.
Status fill_random(unsigned char* buffer, size_t size);

}  // namespace aruv::platform
