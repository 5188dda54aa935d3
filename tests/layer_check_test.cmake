# The layer check (cmake/check_layers.cmake) on small source trees: each
# case writes one file into a tree of its own and says whether the check
# must refuse it. Run by CTest with -DCHECK=<the check> -DWORK_DIR=<a
# scratch folder>.
cmake_policy(SET CMP0057 NEW)
set(cases
    # file | its text | refused?
    "container/plant.cpp|#include \"manifest/line_list.h\"|yes"
    "container/plant.h|#include <manifest/item_lines.h>|yes"
    "container/plant.cpp|  #  include \"../manifest/line_list.h\"|yes"
    "container/plant.cpp|#include \"app/manifest_status.h\"|yes"
    "container/plant.cpp|#include \"gui/main_window.h\"|yes"
    "container/plant.cpp|#include \"cli/exit_codes.h\"|yes"
    "platform/plant.cpp|#include \"container/format.h\"|yes"
    "platform/posix/plant.cpp|#include \"../../manifest/line_list.h\"|yes"
    "manifest/plant.cpp|#include \"app/processing_run.h\"|yes"
    "app/plant.cpp|#include \"gui/dialogs.h\"|yes"
    "manifest/plant.cpp|#include \"container/plan.h\"|no"
    "app/plant.cpp|#include \"manifest/item_lines.h\"|no"
    "container/plant.cpp|#include \"plan.h\"|no"
    "platform/posix/plant.cpp|#include \"../error.h\"|no"
    "container/plant.cpp|// #include \"manifest/line_list.h\"|no"
    "container/plant.cpp|#include <vector>|no")
set(failures "")
set(n 0)
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 text)
  list(GET fields 2 refused)
  math(EXPR n "${n} + 1")
  set(tree "${WORK_DIR}/layer_case_${n}")
  file(REMOVE_RECURSE "${tree}")
  # The headers the cases name beside their files.
  file(WRITE "${tree}/container/plan.h" "#pragma once\n")
  file(WRITE "${tree}/platform/error.h" "#pragma once\n")
  file(WRITE "${tree}/${file}" "${text}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK} RESULT_VARIABLE result
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(refused STREQUAL "yes")
    if(result EQUAL 0)
      string(APPEND failures "  not refused: ${file}: ${text}\n")
    elseif(NOT out MATCHES "${file}")
      string(APPEND failures "  refused without naming ${file}: ${out}\n")
    endif()
  elseif(NOT result EQUAL 0)
    string(APPEND failures "  refused: ${file}: ${text}\n${out}\n")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
if(failures)
  message(FATAL_ERROR "The layer check went wrong:\n${failures}")
endif()
