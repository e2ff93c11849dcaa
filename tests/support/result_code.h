#pragma once
// A Result's error code, or nothing when it succeeded, so that tables of cases can compare both
// outcomes without reading the wrong side of the Result.
#include <optional>

#include "util/result.h"

namespace aruv::test_support {

template <typename T>
std::optional<ErrorCode> error_code_of(const Result<T>& result) {
  if (result.ok()) return std::nullopt;
  return result.error().code;
}

}  // namespace aruv::test_support
