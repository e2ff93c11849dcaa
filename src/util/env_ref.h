#pragma once
// Environment references in definition text: "${NAME}", "${env:NAME}", "${NAME:-default}".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace aruv {

struct EnvRef {
  size_t begin = 0;  // offset of "${"
  size_t end = 0;    // offset just past "}"
  std::string name;
  std::optional<std::string> fallback;  // the text after ":-"
  bool is_identifier = false;
};

// The reference whose "${" stands at `at`, closed by the first "}" after it; nullopt when no
// "${" starts there or no "}" follows.
std::optional<EnvRef> env_ref_at(std::string_view text, size_t at);

// The offset just past the reference with an identifier name that starts at `at` (the references
// the expander replaces), or `at` when none starts there. Readers that split text at ":" or "="
// step over references with this, so "${API_KEY:-none}" stays one piece.
size_t skip_env_ref(std::string_view text, size_t at);

}  // namespace aruv
