/*
 * Takes the arguments from the process's wide command line instead of argv, so characters outside
 * the ANSI code page survive, and converts them with narrow. The program name at index 0 is
 * dropped; if splitting fails the list is empty.
 */
#include "platform/args.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/text.h"

namespace aruv::platform {

std::vector<std::string> command_line_args(int, char**) {
  int count = 0;
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; list && i < count; ++i) args.push_back(narrow(list[i]));
  // The pointers and their strings are one block, so a single free releases them all.
  if (list) LocalFree(list);
  return args;
}

}  // namespace aruv::platform
