# Fails when a source folder includes a header of a folder it does not declare (in either include
# form), includes anything through ../, or when the declared uses go round in a circle. Run by the
# build (the aruv_layering target) with
#   -DTABLE=<file written at configure time> -DROOT=<checkout>
# The table sets ARUV_LAYERS (the folder names) and, for each, ARUV_LAYER_<name>_DIR (its folder
# below ROOT) and ARUV_LAYER_<name>_USES (the folders it may include besides its own).
cmake_minimum_required(VERSION 3.25)
include(${TABLE})

set(problems "")
foreach(layer ${ARUV_LAYERS})
  set(allowed ${layer} ${ARUV_LAYER_${layer}_USES})
  file(GLOB_RECURSE files ${ROOT}/${ARUV_LAYER_${layer}_DIR}/*.h ${ROOT}/${ARUV_LAYER_${layer}_DIR}/*.cpp)
  list(SORT files)
  foreach(file ${files})
    # Every include form counts: "folder/x.h" and <folder/x.h> alike. A path that climbs with ../
    # would hide the folder it reaches, so it is refused whatever it names.
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" path "${line}")
      file(RELATIVE_PATH shown ${ROOT} ${file})
      string(STRIP "${line}" line)
      if(path MATCHES "(^|/)\\.\\./")
        list(APPEND problems "  ${shown}: ${line} (climbs with ../: include it by its folder below src/)")
        continue()
      endif()
      if(NOT path MATCHES "/")
        continue()
      endif()
      string(REGEX REPLACE "^(\\./)?([^/]+)/.*$" "\\2" folder "${path}")
      if(folder IN_LIST ARUV_LAYERS AND NOT folder IN_LIST allowed)
        list(APPEND problems "  ${shown}: ${line} (${layer} does not declare ${folder})")
      endif()
    endforeach()
  endforeach()
endforeach()

# A circle: some folder reaches itself through the folders it uses.
foreach(layer ${ARUV_LAYERS})
  set(reached ${ARUV_LAYER_${layer}_USES})
  set(queue ${reached})
  while(queue)
    list(POP_FRONT queue next)
    foreach(used ${ARUV_LAYER_${next}_USES})
      if(NOT used IN_LIST reached)
        list(APPEND reached ${used})
        list(APPEND queue ${used})
      endif()
    endforeach()
  endwhile()
  if(layer IN_LIST reached)
    list(JOIN ARUV_LAYER_${layer}_USES ", " uses)
    list(APPEND problems "  ${layer} reaches itself again through the folders it names (${uses})")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n" shown)
  message(FATAL_ERROR "Layering: an include or use that goes the wrong way (declare the folder "
                      "beside its module in CMakeLists.txt only where the use is meant):\n${shown}")
endif()
