#pragma once
// A look at a TOML document before the TOML reader builds it: how deep its tables and arrays
// nest (the reader bounds arrays and inline tables, but not tables nested through headers and
// dotted keys), and which numbers the reader would refuse: integers that do not fit 64 bits,
// floats beyond the range of a double, and number texts too long for it.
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

struct TomlWideFloat {
  size_t offset = 0;
  size_t length = 0;
  std::optional<double> value;  // set when it is within range, but too long a text for the reader
};

struct TomlScan {
  // The nesting the document spells out, counted like JSON (the root table is level 1, every
  // table and array one more). Never more than the document really has; arrays of tables that
  // other headers extend can make the real figure higher.
  size_t depth = 1;
  std::vector<TomlWideInteger> wide_integers;
  std::vector<TomlWideFloat> wide_floats;
};

TomlScan scan_toml(std::string_view text);

// The document with every wide integer and float replaced by a basic string of the same length,
// so the reader takes it and every other value keeps its place.
std::string replace_wide_numbers(std::string_view text, const TomlScan& scan);

}  // namespace aruv
