// The host's agent-facing parsers from hostile input: handshake messages, MCP requests with
// the chat binding, and tool-call validation. Never a crash; every request with an "id" gets
// exactly one well-formed answer, and nothing invalid reaches the extension.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "auth/handshake.h"
#include "bridge/browser_bridge.h"
#include "endpoint/mcp_session.h"
#include "tools/catalogue.h"
#include "util/json_numbers.h"

namespace {

class BytesReader : public aruv::Reader {
 public:
  BytesReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  aruv::Result<size_t> read(char* buffer, size_t want) override {
    size_t n = std::min(want, size_ - pos_);
    std::copy(data_ + pos_, data_ + pos_ + n, buffer);
    pos_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_, pos_ = 0;
};

class StringWriter : public aruv::Writer {
 public:
  aruv::Status write_all(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
  std::string text;
};

// Commands go nowhere and time out at once, so tools/call answers with an error result.
class NullWriter : public aruv::Writer {
 public:
  aruv::Status write_all(std::string_view) override { return {}; }
};

aruv::BrowserBridge& bridge() {
  static NullWriter sink;
  static aruv::NativeOutput output(sink);
  static aruv::BrowserBridge instance(output, {std::chrono::milliseconds(0), [](const std::string&) {}});
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 3;
  BytesReader source(data + 1, size - 1);
  aruv::BufferedReader in(source);
  StringWriter out;
  if (mode == 0) {
    static const aruv::InstallationToken token{std::string(40, 'k')};
    if (aruv::authenticate_host_side(in, out, token, aruv::ConnectionPorts{40000, 47831})) std::abort();  // a random client cannot prove the token
    if (out.text.find(token.bytes) != std::string::npos) std::abort();
  } else if (mode == 1) {
    aruv::ConnectionSession session{std::string(64, 'a')};
    (void)aruv::run_mcp_session(in, out, session, bridge());
    if (session.chat_bound && !aruv::is_valid_binding_id(session.session.substr(5))) std::abort();
    for (size_t pos = 0, nl; (nl = out.text.find('\n', pos)) != std::string::npos; pos = nl + 1) {
      // A numeric id comes back as the client wrote it, even one no double holds (1e400): such a
      // number reads as null here, which still shows the reply has its id.
      auto reply = aruv::parse_json_keeping_huge_numbers(std::string_view(out.text).substr(pos, nl - pos));
      if (!reply || !reply->is_object() || !reply->contains("id") || (*reply)["jsonrpc"] != "2.0") std::abort();
      if (reply->contains("result") == reply->contains("error")) std::abort();
    }
  } else {
    auto value = aruv::parse_json(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!value || !value->is_object()) return 0;
    const std::string* name = aruv::string_member(*value, "name");
    const aruv::Json* args = aruv::member(*value, "arguments");
    if (name && args && args->is_object()) (void)aruv::validate_tool_call(*name, *args);
  }
  return 0;
}
