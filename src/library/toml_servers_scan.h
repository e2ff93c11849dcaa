#pragma once
// A look at a TOML document before the TOML reader builds it: how deep its tables and arrays
// nest (the reader bounds arrays and inline tables, but not tables nested through headers and
// dotted keys), and which integers the reader would refuse for not fitting 64 bits.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aruv {

struct TomlWideInteger {
  size_t offset = 0;  // where its text starts in the document
  size_t length = 0;
  int radix = 10;
  std::optional<int64_t> value;  // set when it fits, but has more digits than the reader takes
};

struct TomlScan {
  // The nesting the document spells out, counted like JSON (the root table is level 1, every
  // table and array one more). Never more than the document really has; arrays of tables that
  // other headers extend can make the real figure higher.
  size_t depth = 1;
  std::vector<TomlWideInteger> wide_integers;
};

TomlScan scan_toml(std::string_view text);

// The document with every wide integer replaced by a basic string of the same length, so the
// reader takes it and every other value keeps its place.
std::string replace_wide_integers(std::string_view text, const std::vector<TomlWideInteger>& wide);

}  // namespace aruv
