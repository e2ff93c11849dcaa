// Skill files from hostile input: the description reader never crashes, keeps at most 300
// characters, and turns valid UTF-8 into valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "library/front_matter.h"
#include "util/utf8.h"

namespace {

size_t characters(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool valid = aruv::is_valid_utf8(text);
  for (const std::string& out : {aruv::skill_description(text), aruv::first_text_line(text)}) {
    if (characters(out) > aruv::kMaxDescriptionChars) std::abort();
    if (valid && !aruv::is_valid_utf8(out)) std::abort();
  }
  return 0;
}
