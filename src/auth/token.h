#pragma once
// The per-installation secret and the random hex strings used for nonces and sessions.
#include <cstddef>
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

// The most of the token file that is read: room for byte-order marks and white space around the
// longest token, and no more, so that a huge file costs nothing.
inline constexpr size_t kMaxTokenFileBytes = 4096;

// ARUV_BROWSER_TOKEN, else the agent.token file in the AruvBrowser data folder, which must be a
// regular file of this user's that others cannot read or write (POSIX), in a folder of the same kind.
Result<InstallationToken> read_installation_token();

// Leading byte-order marks removed, Unicode white space trimmed, length checked.
Result<InstallationToken> token_from_text(std::string text);

// 32 random bytes as 64 lowercase hex digits.
Result<std::string> random_hex();

}  // namespace aruv
