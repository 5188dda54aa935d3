# Fails when a source file includes a header of a layer above its own.
cmake_policy(SET CMP0057 NEW)
# Layers, lowest first: platform, container, manifest, app; the front ends
# (cli, gui) may include every layer. Run by the build (target
# omf_layer_check) and by the tests with -DSOURCE_DIR=<repository>/src.
#
# Every spelling of an include counts: quotes or angle brackets, spaces
# around "#", and paths relative to the including file ("../manifest/x.h",
# or "x.h" beside it); the layer is the top folder under SOURCE_DIR of the
# header the path names.
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "SOURCE_DIR is not a folder: '${SOURCE_DIR}'")
endif()
get_filename_component(root "${SOURCE_DIR}" ABSOLUTE)
set(layers platform container manifest app)
set(include_pattern "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
set(failures "")
list(LENGTH layers count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET layers ${i} layer)
  file(GLOB_RECURSE files "${root}/${layer}/*.h" "${root}/${layer}/*.hpp" "${root}/${layer}/*.cpp"
       "${root}/${layer}/*.inc")
  math(EXPR above "${i} + 1")
  set(higher "cli" "gui")
  if(above LESS_EQUAL last)
    foreach(j RANGE ${above} ${last})
      list(GET layers ${j} l)
      list(APPEND higher ${l})
    endforeach()
  endif()
  foreach(f ${files})
    get_filename_component(dir "${f}" DIRECTORY)
    file(STRINGS "${f}" includes REGEX "${include_pattern}")
    foreach(line ${includes})
      string(REGEX REPLACE "${include_pattern}.*" "\\1" path "${line}")
      # The header the compiler would take: beside the file first (or
      # wherever "./" and "../" lead), else from the source root.
      if(path MATCHES "^\\.\\.?/" OR EXISTS "${dir}/${path}")
        get_filename_component(header "${path}" ABSOLUTE BASE_DIR "${dir}")
      else()
        get_filename_component(header "${path}" ABSOLUTE BASE_DIR "${root}")
      endif()
      file(RELATIVE_PATH from_root "${root}" "${header}")
      if(from_root MATCHES "^\\.\\./" OR NOT from_root MATCHES "/")
        continue()  # outside the layers
      endif()
      string(REGEX REPLACE "/.*" "" target "${from_root}")
      if(target IN_LIST higher)
        file(RELATIVE_PATH rel "${root}" "${f}")
        string(STRIP "${line}" shown)
        string(APPEND failures "  ${rel}: ${shown} (${layer} may not include ${target})\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "Includes that go up the layers:\n${failures}")
endif()
