// Agent configuration files from hostile input: the JSON and TOML readers, add_definition and the
// review never crash, and a secret planted in a definition never shows in its summary or detail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "library/definitions.h"
#include "library/toml_servers.h"

namespace {

constexpr std::string_view kPlanted = "Zx9Q-pL4mW7vB2nR8tK5s";

aruv::LibraryContext context_for(uint8_t selector) {
  aruv::LibraryContext context;
  context.agent = static_cast<aruv::AgentId>(selector % 3);
  context.style = (selector & 4) ? aruv::PathStyle::Windows : aruv::PathStyle::Posix;
  context.home = context.style == aruv::PathStyle::Windows ? "C:\\Users\\Me" : "/home/me";
  context.neutral_folder = context.home + (context.style == aruv::PathStyle::Windows ? "\\chat" : "/chat");
  context.env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "HOME") return "/home/me";
    if (name == "FUZZ_TOKEN") return std::string(kPlanted);
    return std::nullopt;
  };
  return context;
}

void check_planted(const aruv::LibraryContext& context, const aruv::McpServerDefinition& def) {
  if (!def.raw.is_object()) return;
  aruv::Json raw = def.raw;
  raw["env"] = aruv::Json{{"API_KEY", std::string(kPlanted)}, {"SESSION", "${FUZZ_TOKEN}"}};
  raw["headers"] = aruv::Json{{"Authorization", "Bearer " + std::string(kPlanted)}};
  aruv::AgentLibrary library;
  aruv::add_definition(library, context, def.name, raw, raw, "/x", std::nullopt);
  for (const auto& planted : library.servers) {
    if (planted.summary.find(kPlanted) != std::string::npos || planted.detail.find(kPlanted) != std::string::npos) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Names are shown by design; an input that spells the planted value itself proves nothing.
  const bool plant = text.find(kPlanted) == std::string::npos;
  const aruv::LibraryContext context = context_for(selector);
  aruv::AgentLibrary library;
  std::optional<std::string> workspace;
  if (selector & 8) workspace = context.style == aruv::PathStyle::Windows ? "D:\\ws" : "/ws";
  if (selector & 16) {
    aruv::read_toml_servers(library, context, text, "/home/me/.codex/config.toml", workspace);
  } else if (auto json = aruv::read_json_config(library, context, text, "/x.json", aruv::ConfigScope::Global)) {
    aruv::read_json_servers(library, context, *json, "/x.json", workspace);
  }
  if (library.servers.size() > aruv::kMaxServers || library.problems.size() > aruv::kMaxProblems) std::abort();
  for (const auto& def : library.servers) {
    if (def.fingerprint.size() != 64) std::abort();
    // The summary keeps 120 bytes plus the three of "…", the detail 2,000 plus three.
    if (def.summary.size() > 123 || def.detail.size() > 2003) std::abort();
    if (def.summary.find('\n') != std::string::npos) std::abort();
    if (plant) check_planted(context, def);
  }
  return 0;
}
