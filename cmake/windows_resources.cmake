# Windows resources of the programs: version information, the manifest
# (long paths, common controls, no elevation) and, for the window, its icon
# and toolbar icons as PNG (the Windows build has no SVG support; the
# pictures are rendered from the SVG sources with rsvg-convert, the icon
# file made with icotool).

find_program(OMF_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(OMF_ICOTOOL icotool REQUIRED)

string(REPLACE "." "," OMF_VERSION_COMMAS "${PROJECT_VERSION},0")
set(OMF_VERSION_QUAD "${PROJECT_VERSION}.0")
set(OMF_RC_MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/windows/long-paths.manifest")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/long-paths.manifest ${OMF_RC_MANIFEST} @ONLY)

# omf_windows_resources(TARGET NAME DESCRIPTION [ICON])
function(omf_windows_resources target name description)
  set(OMF_RC_NAME ${name})
  set(OMF_RC_DESCRIPTION ${description})
  set(OMF_RC_ICON "")
  if(ARGC GREATER 3)
    set(OMF_RC_ICON "1 ICON \"${ARGV3}\"")
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/windows/${name}.rc PROPERTIES OBJECT_DEPENDS ${ARGV3})
  endif()
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/program.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/windows/${name}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/windows/${name}.rc)
endfunction()

# The program's icon in the sizes Windows asks for.
function(omf_windows_icon svg ico)
  set(pngs "")
  foreach(size 16 24 32 48 64 256)
    set(png ${CMAKE_CURRENT_BINARY_DIR}/windows/icon-${size}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${OMF_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg}
      DEPENDS ${svg} VERBATIM)
    list(APPEND pngs ${png})
  endforeach()
  add_custom_command(OUTPUT ${ico}
    COMMAND ${OMF_ICOTOOL} -c -o ${ico} ${pngs}
    DEPENDS ${pngs} VERBATIM)
  add_custom_target(omf_windows_icon DEPENDS ${ico})
endfunction()

# The toolbar icons as PNG, compiled by rcc into the resource "icons" under
# the same names but for the suffix; returns the generated source in
# `out_cpp`.
function(omf_png_icons qrc_in out_cpp)
  file(READ ${qrc_in} qrc)
  string(REGEX MATCHALL "icons/[a-z-]+\\.svg" svgs "${qrc}")
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/png-icons)
  set(pngs "")
  foreach(svg ${svgs})
    string(REGEX REPLACE "^icons/(.*)\\.svg$" "\\1" stem ${svg})
    set(png ${folder}/icons/${stem}.png)
    # 32 pixels: sharp at 16 and at twice that on high-density screens.
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/icons
      COMMAND ${OMF_RSVG_CONVERT} -w 32 -h 32 -o ${png} ${CMAKE_CURRENT_SOURCE_DIR}/src/gui/${svg}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/gui/${svg} VERBATIM)
    list(APPEND pngs ${png})
  endforeach()
  string(REPLACE ".svg" ".png" qrc "${qrc}")
  file(WRITE ${folder}/icons.qrc "${qrc}")
  add_custom_command(OUTPUT ${folder}/qrc_icons.cpp
    COMMAND Qt6::rcc --name icons -o ${folder}/qrc_icons.cpp ${folder}/icons.qrc
    DEPENDS ${pngs} ${folder}/icons.qrc VERBATIM)
  set_source_files_properties(${folder}/qrc_icons.cpp PROPERTIES SKIP_AUTOGEN ON)
  set(${out_cpp} ${folder}/qrc_icons.cpp PARENT_SCOPE)
endfunction()
