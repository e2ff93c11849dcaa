// The fast JSON reader and the fast reply path against the full parser, on arbitrary bytes:
// anything the fast path accepts must come out byte for byte as parse-then-print gives it,
// and compact text we print must be accepted unchanged. A difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/fast_reply_check.h"

namespace {

void check(const std::string& what) {
  if (what.empty()) return;
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  check(aruv::testing::json_view_mismatch(text));
  check(aruv::testing::fast_reply_mismatch(text));
  // The same bytes as a reply result, so the fuzzer's values also reach the reply path.
  check(aruv::testing::fast_reply_mismatch(R"({"id":7,"result":{"v":)" + text + "}}"));
  return 0;
}
