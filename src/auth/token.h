#pragma once
// The per-installation secret and the random hex strings used for nonces and sessions.
#include <memory>
#include <string>

#include "util/result.h"

namespace aruv {

// 32 to 256 bytes, used as raw MAC key bytes. Never written to a wire, a log or a file.
struct InstallationToken {
  std::string bytes;
};

using TokenHolder = std::shared_ptr<const InstallationToken>;

// The variable that carries the token to our own `mcp` processes; removed from every other child.
inline constexpr const char* kTokenVariable = "ARUV_BROWSER_TOKEN";

// ARUV_BROWSER_TOKEN, else the agent.token file in the AruvBrowser data folder.
Result<InstallationToken> read_installation_token();

// Leading byte-order marks removed, Unicode white space trimmed, length checked.
Result<InstallationToken> token_from_text(std::string text);

// 32 random bytes as 64 lowercase hex digits.
Result<std::string> random_hex();

}  // namespace aruv
