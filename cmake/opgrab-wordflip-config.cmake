# find_package(opgrab-wordflip CONFIG): the installed tools as imported
# executables, and the functions that run them in a build.
#
# Installed, this file is configured (cmake/Package.cmake) with the
# processor the tools were built for and where they lie from here.

# The tools run on the build host, whatever the build makes: a package whose
# programs can't run here (an arm64 tarball unpacked on an x86-64 machine)
# is not found, rather than failing the build at its first header. Asked of
# the system by running them, so that whatever runs here is taken (i686
# programs on x86-64, say).
set(_opgrab_wordflip_bin "@OPGRAB_WORDFLIP_BIN_FROM_PACKAGE@")
if(NOT IS_ABSOLUTE "${_opgrab_wordflip_bin}")
  get_filename_component(_opgrab_wordflip_bin "${CMAKE_CURRENT_LIST_DIR}/${_opgrab_wordflip_bin}" ABSOLUTE)
endif()
foreach(_opgrab_wordflip_tool IN ITEMS opgrab wordflip)
  set(_opgrab_wordflip_program "${_opgrab_wordflip_bin}/${_opgrab_wordflip_tool}@CMAKE_EXECUTABLE_SUFFIX@")
  execute_process(COMMAND "${_opgrab_wordflip_program}" --version
                  RESULT_VARIABLE _opgrab_wordflip_result OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
  if(NOT _opgrab_wordflip_result EQUAL 0)
    if(NOT "@CMAKE_SYSTEM_PROCESSOR@" STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
      set(_opgrab_wordflip_why "is built for @CMAKE_SYSTEM_PROCESSOR@ and can't run on this ${CMAKE_HOST_SYSTEM_PROCESSOR} host")
    else()
      set(_opgrab_wordflip_why "can't run here: ${_opgrab_wordflip_result}")
    endif()
    set(opgrab-wordflip_FOUND FALSE)
    set(opgrab-wordflip_NOT_FOUND_MESSAGE "${_opgrab_wordflip_program} ${_opgrab_wordflip_why}. The tools run on the build host: use the package made for its processor.")
    return()
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/opgrab-wordflip-targets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/opgrab-wordflip-functions.cmake")
