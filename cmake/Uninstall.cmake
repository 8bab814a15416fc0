# `cmake --build build --target uninstall` removes what `cmake --install`
# put in place, and nothing else. CMake's own install_manifest.txt can't
# say it: every cpack run installs into its staging folder and writes the
# manifest of that instead. So each install that is not cpack's adds its
# files to installed_files.txt in the build folder, read here.
#
# Included by CMakeLists.txt, after every install rule: records the install,
# and defines the target. Run with -P: removes the files recorded in
# RECORD, then the project's own folders left empty.
if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT EXISTS "${RECORD}")
    message(STATUS "Nothing to uninstall: no install recorded in ${RECORD}")
    return()
  endif()
  file(STRINGS "${RECORD}" files)
  list(REMOVE_DUPLICATES files)
  set(folders)
  foreach(file IN LISTS files)
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      message(STATUS "Removing ${file}")
      file(REMOVE "${file}")
    endif()
    get_filename_component(folder "${file}" DIRECTORY)
    get_filename_component(name "${folder}" NAME)
    if(name STREQUAL "opgrab-wordflip")
      list(APPEND folders "${folder}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder IN LISTS folders)
    file(GLOB left "${folder}/*")
    if(IS_DIRECTORY "${folder}" AND NOT left)
      file(REMOVE_RECURSE "${folder}")
      message(STATUS "Removing ${folder}")
    endif()
  endforeach()
  file(REMOVE "${RECORD}")
  return()
endif()

set(record ${CMAKE_BINARY_DIR}/installed_files.txt)
set(staging ${CMAKE_BINARY_DIR}/_CPack_Packages/)
install(CODE "
  if(NOT \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\" MATCHES \"^${staging}\")
    list(JOIN CMAKE_INSTALL_MANIFEST_FILES \"\\n\" files)
    file(APPEND \"${record}\" \"\${files}\\n\")
  endif()")
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DRECORD=${record} -P ${CMAKE_CURRENT_LIST_FILE}
  VERBATIM)
