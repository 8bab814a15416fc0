# `cmake --build build --target uninstall` removes what `cmake --install`
# put in place, and nothing else: its files, then the folders it made for
# them, those that are empty by then. A folder that was there before the
# install stays, empty or not. CMake's own install_manifest.txt can't say
# it: every cpack run installs into its staging folder and writes the
# manifest of that instead. So each install that is not cpack's adds its
# files, and the folders it made (written with a trailing /), to
# installed_files.txt in the build folder, read here.
#
# Included by CMakeLists.txt before any install rule: it notes which folders
# the install will make. _opgrab_wordflip_uninstall() is called after every
# install rule: it records the install, and defines the target. Run with
# -P, this file removes what RECORD lists.
if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT EXISTS "${RECORD}")
    message(STATUS "Nothing to uninstall: no install recorded in ${RECORD}")
    return()
  endif()
  file(STRINGS "${RECORD}" entries)
  list(REMOVE_DUPLICATES entries)
  set(folders)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^(.+)/$")
      list(APPEND folders "${CMAKE_MATCH_1}")
    elseif(EXISTS "${entry}" OR IS_SYMLINK "${entry}")
      message(STATUS "Removing ${entry}")
      file(REMOVE "${entry}")
    endif()
  endforeach()
  # A folder sorts before those inside it: reversed, the deepest go first.
  list(SORT folders)
  list(REVERSE folders)
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY "${folder}" OR IS_SYMLINK "${folder}")
      continue()
    endif()
    # rmdir and rd refuse a folder that holds anything, even a file put
    # there a moment ago: a folder someone still uses is kept.
    if(CMAKE_HOST_WIN32)
      file(TO_NATIVE_PATH "${folder}" native)
      execute_process(COMMAND cmd /c rd "${native}" RESULT_VARIABLE status
                      OUTPUT_QUIET ERROR_QUIET)
    else()
      execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE status
                      OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(status EQUAL 0)
      message(STATUS "Removing ${folder}")
    else()
      message(STATUS "Keeping ${folder}: it is not empty")
    endif()
  endforeach()
  file(REMOVE "${RECORD}")
  return()
endif()

# The folders that the install rules put files in. A file installed
# elsewhere is named at install time: folders made for it would stay.
set(_opgrab_wordflip_install_folders
  ${CMAKE_INSTALL_BINDIR}
  ${CMAKE_INSTALL_DOCDIR}
  ${CMAKE_INSTALL_LIBDIR}/cmake/opgrab-wordflip
  ${CMAKE_INSTALL_DATADIR}/pkgconfig
  ${CMAKE_INSTALL_MANDIR}/man1)
set(_opgrab_wordflip_record ${CMAKE_BINARY_DIR}/installed_files.txt)

# First of the install, before any file is put in place: whether it is
# recorded (cpack's own installs, into its staging folder, are not), the
# above as whole paths into _opgrab_wordflip_folders, and each folder that
# does not exist yet, from each of them up to the first that does, into
# _opgrab_wordflip_new_folders. The install scripts of every folder of the
# project run in one scope, so the last rule sees them.
install(CODE "
  set(_opgrab_wordflip_folders)
  set(_opgrab_wordflip_new_folders)
  string(FIND \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\" \"${CMAKE_BINARY_DIR}/_CPack_Packages/\" at)
  set(_opgrab_wordflip_recorded OFF)
  if(NOT at EQUAL 0)
    set(_opgrab_wordflip_recorded ON)
    foreach(folder IN ITEMS ${_opgrab_wordflip_install_folders})
      if(NOT IS_ABSOLUTE \"\${folder}\")
        set(folder \"\${CMAKE_INSTALL_PREFIX}/\${folder}\")
      endif()
      get_filename_component(folder \"\$ENV{DESTDIR}\${folder}\" ABSOLUTE)
      list(APPEND _opgrab_wordflip_folders \"\${folder}\")
      while(NOT EXISTS \"\${folder}\" AND NOT IS_SYMLINK \"\${folder}\")
        list(APPEND _opgrab_wordflip_new_folders \"\${folder}\")
        get_filename_component(parent \"\${folder}\" DIRECTORY)
        if(parent STREQUAL folder)
          break()
        endif()
        set(folder \"\${parent}\")
      endwhile()
    endforeach()
  endif()")

# Last of the install: its files, and the folders that it made.
function(_opgrab_wordflip_uninstall)
  install(CODE "
    if(_opgrab_wordflip_recorded)
      set(entries \${CMAKE_INSTALL_MANIFEST_FILES})
      foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
        get_filename_component(folder \"\${file}\" DIRECTORY)
        get_filename_component(folder \"\${folder}\" ABSOLUTE)
        list(FIND _opgrab_wordflip_folders \"\${folder}\" at)
        if(at EQUAL -1)
          message(WARNING \"\${file}: its folder is not among those in \"
                          \"${CMAKE_CURRENT_FUNCTION_LIST_FILE}, so a folder made for it stays after the uninstall\")
        endif()
      endforeach()
      list(REMOVE_DUPLICATES _opgrab_wordflip_new_folders)
      foreach(folder IN LISTS _opgrab_wordflip_new_folders)
        if(IS_DIRECTORY \"\${folder}\")
          list(APPEND entries \"\${folder}/\")
        endif()
      endforeach()
      list(JOIN entries \"\\n\" entries)
      file(APPEND \"${_opgrab_wordflip_record}\" \"\${entries}\\n\")
    endif()")
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DRECORD=${_opgrab_wordflip_record} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    VERBATIM)
endfunction()
