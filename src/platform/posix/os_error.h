#pragma once
// errno as the text users see, e.g. "Connection refused (os error 111)".
#include <string>

namespace aruv::platform {

std::string os_error_text(int error_number);
std::string last_os_error_text();

}  // namespace aruv::platform
