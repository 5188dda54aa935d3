# Installed documentation and the two Debian packages (make package):
#   omf       component cli: the command line, its man page and bash completion
#   omf-tool  component gui: the window, its man page, desktop entry, MIME
#             type and icon; depends on omf of the same version
# Each package carries /usr/share/doc/<package>/copyright and
# changelog.Debian.gz.

set(OMF_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(OMF_DOC_BUILD_DIR ${CMAKE_BINARY_DIR}/packaging)

# The Debian revision comes from the newest changelog entry, which must be
# for this version.
file(STRINGS ${OMF_PACKAGING_DIR}/changelog omf_changelog_head LIMIT_COUNT 1)
if(NOT omf_changelog_head MATCHES "^omf-tool \\(([^)-]+)-([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line is not \"omf-tool (<version>-<revision>) ...\"")
endif()
set(omf_changelog_version ${CMAKE_MATCH_1})
set(OMF_DEBIAN_REVISION ${CMAKE_MATCH_2})
if(NOT omf_changelog_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: the newest entry is for ${omf_changelog_version}, the project is "
                      "${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION}")
endif()
set(OMF_DEBIAN_VERSION ${PROJECT_VERSION}-${OMF_DEBIAN_REVISION})

# gzip -9n, as Debian wants man pages and changelogs: best compression, no
# file name or time stamp in the header.
find_program(OMF_GZIP gzip REQUIRED)
set(omf_gzipped)
function(omf_gzip source name)
  set(copy ${OMF_DOC_BUILD_DIR}/${name})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${OMF_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(omf_gzipped ${omf_gzipped} ${copy}.gz PARENT_SCOPE)
endfunction()

omf_gzip(${PROJECT_SOURCE_DIR}/docs/man/omf.1 omf.1)
omf_gzip(${OMF_PACKAGING_DIR}/changelog changelog.Debian)
if(OMF_BUILD_GUI)
  omf_gzip(${PROJECT_SOURCE_DIR}/docs/man/omf-tool.1 omf-tool.1)
endif()
add_custom_target(omf_docs ALL DEPENDS ${omf_gzipped})

set(omf_doc_root ${CMAKE_INSTALL_DATAROOTDIR}/doc)
install(FILES ${OMF_DOC_BUILD_DIR}/omf.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
install(FILES ${OMF_PACKAGING_DIR}/omf.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME omf COMPONENT cli)
install(FILES ${OMF_PACKAGING_DIR}/copyright ${OMF_DOC_BUILD_DIR}/changelog.Debian.gz
        DESTINATION ${omf_doc_root}/omf COMPONENT cli)
install(FILES ${OMF_PACKAGING_DIR}/omf.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME omf COMPONENT cli)
if(OMF_BUILD_GUI)
  install(FILES ${OMF_DOC_BUILD_DIR}/omf-tool.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT gui)
  install(FILES ${OMF_PACKAGING_DIR}/copyright ${OMF_DOC_BUILD_DIR}/changelog.Debian.gz
          DESTINATION ${omf_doc_root}/omf-tool COMPONENT gui)
  install(FILES ${OMF_PACKAGING_DIR}/omf-tool.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME omf-tool COMPONENT gui)
endif()

if(OMF_BUILD_TESTS AND NOT WIN32)  # Debian packaging: Linux only
  # The completion and the man page against `omf --help`; the desktop entry
  # and the MIME type against each other (bash-completion, man-db,
  # desktop-file-utils and shared-mime-info: make deps).
  add_test(NAME Packaging.BashCompletionOffersWhatOmfTakes
           COMMAND ${OMF_PACKAGING_DIR}/completion_test.sh ${OMF_PACKAGING_DIR}/omf.bash-completion $<TARGET_FILE:omf>)
  if(OMF_BUILD_GUI)
    set(omf_docs_test_gui gui)
  endif()
  add_test(NAME Packaging.ManPagesAndDesktopEntry
           COMMAND ${OMF_PACKAGING_DIR}/docs_test.sh ${PROJECT_SOURCE_DIR} $<TARGET_FILE:omf> ${omf_docs_test_gui})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME omf-tool)
set(CPACK_PACKAGE_VENDOR "omf-tool developers")
set(CPACK_PACKAGE_CONTACT "omf-tool developers <maintainers@omf-tool.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
if(OMF_BUILD_GUI)
  set(CPACK_COMPONENTS_ALL cli gui)
else()
  set(CPACK_COMPONENTS_ALL cli)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${OMF_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE omf-tool)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The first line of a description is the synopsis; CPack indents the rest.
set(CPACK_DEBIAN_CLI_PACKAGE_NAME omf)
set(CPACK_DEBIAN_CLI_DESCRIPTION "command line tool to extract and re-insert OMF container items
An OMF container is a file of fixed-size blocks chained by links, with a
directory of entries that each lead to a typed item. omf extracts every
item of a container to an item file named after its id and records what
it did in a manifest, result.log. Edited item files go back either in
place, into the blocks the old data occupies, or by rebuilding the whole
container so that items may grow.

omf also lists the directory entries of a container, as text or JSON, and
checks that a container can be read completely. A container that breaks
the format is refused before anything is written, with a message that
names the fault and its file offset.")

set(CPACK_DEBIAN_GUI_PACKAGE_NAME omf-tool)
# Loaded at run time, so not found by shlibdeps: the SVG icon engine and
# the platform plugins.
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "omf (= ${OMF_DEBIAN_VERSION}), libqt6svg6, qt6-qpa-plugins")
set(CPACK_DEBIAN_GUI_DESCRIPTION "desktop window to extract and re-insert OMF container items
The window \"Extract\\Insert Tool\" takes a list of inputs of one kind:
OMF containers (*.omf), project lists (*.lst) or log files (*.log), added
with a file dialog or dropped onto the list. Containers are extracted into
an output folder, one item file per item, with a result.log manifest;
log files and project lists are replayed to put edited items back, in
place or by rebuilding the container.

Two progress bars follow the run over the inputs and over the items of
the current container; the run can be stopped after the current
container, and the results pane can be saved as RTF. The command line
program omf does the same work from a shell.")

include(CPack)
