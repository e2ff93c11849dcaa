# Writes a C++ source holding every file under DIR (recorded agent output) as a string, so the
# unit tests need no files at run time, under Wine or elsewhere.
# Usage: cmake -DDIR=<fixtures folder> -DOUT=<source to write> -P embed_fixtures.cmake
file(GLOB_RECURSE files RELATIVE ${DIR} ${DIR}/*.jsonl)
list(SORT files)
set(body "")
foreach(name ${files})
  file(READ ${DIR}/${name} content)
  string(FIND "${content}" ")aruv_fixture\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name} contains the raw-string delimiter")
  endif()
  string(APPEND body "    {\"${name}\", R\"aruv_fixture(${content})aruv_fixture\"},\n")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from ${DIR}; do not edit.\n#include \"support/recorded_fixtures.h\"\n\nnamespace aruv::testing {\n\nconst std::vector<RecordedFixture>& recorded_fixtures() {\n  static const std::vector<RecordedFixture> fixtures = {\n${body}  };\n  return fixtures;\n}\n\n}  // namespace aruv::testing\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
