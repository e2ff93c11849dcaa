/*
 * Converts between JSON text and length-prefixed frames. The reader checks the decoded length
 * before it sizes the caller's buffer, and the encoder measures the printed text before it builds
 * the prefix.
 */
#include "wire/native_frame.h"

namespace aruv {

Result<bool> read_frame_text(BufferedReader& in, std::string& body) {
  unsigned char header[4];
  // One byte is read alone so that an end of input here means no further frame; once it arrives,
  // the rest must follow in full.
  auto first = in.read(reinterpret_cast<char*>(header), 1);
  ARUV_TRY(first);
  if (*first == 0) return false;
  ARUV_TRY(in.read_exact(reinterpret_cast<char*>(header) + 1, 3));
  // Header bytes 2C 01 00 00 give 44 + 1 * 256 = 300.
  uint32_t size = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 | uint32_t(header[3]) << 24;
  if (size == 0 || size > kMaxInboundFrame) return make_error("Invalid Chrome native message size");
  body.assign(size, '\0');
  ARUV_TRY(in.read_exact(body.data(), size));
  return true;
}

Result<std::string> encode_frame(const Json& value) {
  std::string text = dump_json(value);
  if (text.size() > kMaxOutboundFrame) return make_error("Command exceeds Chrome's 1 MiB frame limit");
  uint32_t n = static_cast<uint32_t>(text.size());
  std::string frame;
  frame.reserve(4 + text.size());
  frame.push_back(static_cast<char>(n & 0xFF));
  frame.push_back(static_cast<char>((n >> 8) & 0xFF));
  frame.push_back(static_cast<char>((n >> 16) & 0xFF));
  frame.push_back(static_cast<char>((n >> 24) & 0xFF));
  frame += text;
  return frame;
}

}  // namespace aruv
