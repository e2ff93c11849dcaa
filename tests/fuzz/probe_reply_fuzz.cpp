// Feeds arbitrary server output to the probe's reply reader. Input: the first line holds secrets
// separated by tabs; every further line is one line the server wrote. It fails when
// - one line answers two different request ids,
// - an answer's result is not an object,
// - a page gives more than 256 names in all, a name of more than 128 bytes that is not a cut
//   text with "…" after it, a name that is not valid UTF-8, or a name with a secret left in it,
// - a next-page cursor comes back that is not a text, or once the names are full.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "probe/probe_reply.h"
#include "tests/fuzz/agent_event_checks.h"
#include "tests/support/secret_left.h"
#include "util/utf8.h"

namespace {

using namespace aruv;

[[noreturn]] void fail(const char* what, std::string_view line) {
  std::fprintf(stderr, "probe_reply_fuzz: %s for \"%.*s\"\n", what, static_cast<int>(std::min<size_t>(line.size(), 2000)),
               line.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto lines = fuzz::split(input, '\n');
  const SecretSet secrets = fuzz::secrets_from(lines.front());
  const std::vector<std::string>& values = secrets.values();
  std::vector<std::string> tools;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const ProbeReply reply = read_probe_reply(line, 2);
    if (reply.kind != ReplyKind::Unrelated && read_probe_reply(line, 3).kind != ReplyKind::Unrelated)
      fail("one line answers two ids", line);
    if (reply.kind != ReplyKind::Answer) continue;
    if (!reply.result.is_object()) fail("a result that is not an object", line);
    // The same page twice, so that the cap on names is reached more often.
    for (int pass = 0; pass < 2; ++pass) {
      auto next = read_tool_page(reply.result, secrets, tools);
      if (!next) break;
      if (*next && !(*next)->is_string()) fail("a cursor that is not a text", line);
      if (*next && tools.size() >= kMaxProbeTools) fail("a cursor once the names are full", line);
    }
    if (tools.size() > kMaxProbeTools) fail("too many names", line);
    for (const auto& name : tools) {
      constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
      const bool cut = name.size() <= kMaxToolNameBytes + kEllipsis.size() && std::string_view(name).ends_with(kEllipsis);
      if (name.size() > kMaxToolNameBytes && !cut) fail("a name too long", name);
      if (!is_valid_utf8(name)) fail("a name that is not UTF-8", name);
      if (testing::secret_left(values, name)) fail("a secret left in a name", name);
    }
  }
  return 0;
}
