#pragma once
// Texts that break a value written carelessly into a command line, TOML or JSON: quotes,
// backslashes, line breaks, an attempt to add a TOML key, DEL, every C0 control but NUL (which no
// argument can hold), C1 controls and characters beyond the BMP.
#include <string>
#include <vector>

namespace aruv::testing {

inline std::vector<std::string> hostile_arguments() {
  std::vector<std::string> texts = {
      "plain",
      "",
      "say \"hi\"",
      "C:\\path\\",
      "\\\"",
      "line one\nline two\r\n",
      "\"]\nsandbox_mode = \"danger-full-access\"",
      "'single' ''' \"\"\" ",
      "del \x7f here",
      "c1 \xC2\x80 \xC2\x9F",
      "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
      "${HOME} %PATH% $(id) `id` & | < >",
  };
  std::string controls;
  for (char c = 1; c < 0x20; ++c) controls += c;
  texts.push_back(controls);
  return texts;
}

}  // namespace aruv::testing
