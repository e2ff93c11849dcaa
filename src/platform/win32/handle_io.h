#pragma once
// Reading and writing a file or pipe handle in pieces Win32 accepts; shared by stdio and child pipes.
#include <windows.h>

#include <string_view>

#include "util/result.h"

namespace aruv::platform {

// Bytes read; 0 at end of input, which includes every writer having closed a pipe.
Result<size_t> read_handle(HANDLE h, char* buffer, size_t size);
// Writes every byte, or the OS error text.
Status write_all_handle(HANDLE h, std::string_view bytes);

}  // namespace aruv::platform
