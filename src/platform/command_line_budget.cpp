/*
 * Estimates how much of a Windows command line is already used, by adding a worst-case cost per
 * argument to a fixed reserve, and returns what is left.
 */
#include "platform/command_line_budget.h"

#include "platform/command_line.h"
#include "util/utf8.h"

namespace aruv::platform {
namespace {

constexpr size_t kReserve = 1024;

size_t utf16_length(std::string_view utf8) {
  size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += c >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
  }
  return units;
}

}  // namespace

size_t argument_cost(std::string_view arg) {
  if (arg.empty()) return 3;
  const std::string text = is_valid_utf8(arg) ? std::string(arg) : utf8_lossy(arg);
  size_t cost = utf16_length(text) + 3;
  // For a"b% the cost starts at 4 + 3, then gains 1 for the quote and 7 for the percent sign: 15.
  for (char c : text) {
    if (c == '"' || c == '\\') cost += 1;
    else if (c == '%') cost += 7;
  }
  return cost;
}

size_t command_line_budget(std::string_view program_path, const std::vector<std::string>& args) {
  const size_t limit = is_batch_program(program_path) ? kBatchCommandLineLimit : kCommandLineLimit;
  size_t cost = 2 * program_path.size() + kReserve;
  for (const auto& arg : args) cost += argument_cost(arg);
  // Compared before subtracting, because the unsigned difference would wrap to a huge budget.
  return cost > limit ? 0 : limit - cost;
}

}  // namespace aruv::platform
