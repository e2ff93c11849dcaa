# Runs check_layering.cmake on small made-up checkouts and fails unless it refuses each wrong one
# and passes the right one. Run by the build before the real check, with
#   -DCHECK=<check_layering.cmake> -DWORK=<a scratch folder>
cmake_minimum_required(VERSION 3.25)

# Two folders: high may include low, low may include nothing of ours.
set(table ${WORK}/table.cmake)
file(WRITE ${table} "set(ARUV_LAYERS low high)\n"
                    "set(ARUV_LAYER_low_DIR src/low)\nset(ARUV_LAYER_low_USES )\n"
                    "set(ARUV_LAYER_high_DIR src/high)\nset(ARUV_LAYER_high_USES low)\n")

set(failures "")
# $1: case name, $2: the file below src/ that gets the line, $3: the line, $4: PASS or the text the
# refusal must show.
function(layering_case name file line expected)
  set(root ${WORK}/${name})
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/src/low/low.h "#pragma once\n#include <string>\n")
  file(WRITE ${root}/src/high/high.h "#pragma once\n#include \"low/low.h\"\n")
  file(APPEND ${root}/src/${file} "${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DTABLE=${table} -DROOT=${root} -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "PASS")
    if(NOT rc EQUAL 0)
      list(APPEND failures "${name}: refused a right include:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    list(APPEND failures "${name}: passed `${line}`")
  else()
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
      list(APPEND failures "${name}: refused without `${expected}`:\n${out}")
    endif()
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

layering_case(right_quoted high/high.cpp "#include \"low/low.h\"" PASS)
layering_case(right_angle high/high.cpp "#include <low/low.h>" PASS)
layering_case(same_folder low/low.cpp "#include \"low.h\"" PASS)
layering_case(wrong_quoted low/low.cpp "#include \"high/high.h\"" "src/low/low.cpp: #include \"high/high.h\" (low does not declare high)")
layering_case(wrong_angle low/low.cpp "#include <high/high.h>" "src/low/low.cpp: #include <high/high.h> (low does not declare high)")
layering_case(wrong_spaced low/low.cpp "  #  include   <high/high.h>" "(low does not declare high)")
layering_case(relative_wrong low/low.cpp "#include \"../high/high.h\"" "src/low/low.cpp: #include \"../high/high.h\" (climbs with ../")
layering_case(relative_right high/high.cpp "#include \"../low/low.h\"" "(climbs with ../")
layering_case(relative_inside high/high.cpp "#include \"low/../high/high.h\"" "(climbs with ../")

if(failures)
  list(JOIN failures "\n" shown)
  message(FATAL_ERROR "The layering check itself is wrong:\n${shown}")
endif()
