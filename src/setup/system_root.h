#pragma once
// System folders the installer reads (browser policies, browser programs). Test seam: the
// variable ARUV_SETUP_TEST_SYSTEM_ROOT, when set to an absolute folder, is put in front of each of
// them, so tests read a throwaway tree instead of this machine's /etc and /opt. Users never set
// it; nothing is ever written below it.
#include <string>

namespace aruv {

inline constexpr const char* kTestSystemRootVariable = "ARUV_SETUP_TEST_SYSTEM_ROOT";

// `path` ("/etc/…"), below the test root when one is set.
std::string system_path(const std::string& path);

}  // namespace aruv
