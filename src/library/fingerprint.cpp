#include "library/fingerprint.h"

#include "platform/crypto.h"
#include "util/text.h"

namespace aruv {

std::string definition_fingerprint(ConfigScope scope, const std::string& name, const Json& typed) {
  // Compact, keys in byte order, non-ASCII as UTF-8, floats in shortest round-trip form.
  const std::string text = dump_json(Json::array({scope_name(scope), name, typed}));
  auto digest = platform::sha256(text);
  if (!digest) return {};
  return hex_encode(digest->data(), digest->size());
}

}  // namespace aruv
