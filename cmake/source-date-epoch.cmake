# Read by cpack before it makes any package (CPACK_PROJECT_CONFIG_FILE, set
# in cmake/Package.cmake), and by cmake/release-files.cmake: the packages'
# date is SOURCE_DATE_EPOCH, or the last commit's time when it is not set.
# Set for the whole run, so that strip stamps a Windows program with it
# too, not with the time it runs.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND git -C "${CPACK_OPGRAB_WORDFLIP_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE _opgrab_wordflip_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _opgrab_wordflip_status ERROR_QUIET)
  if(_opgrab_wordflip_status EQUAL 0 AND _opgrab_wordflip_epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${_opgrab_wordflip_epoch}")
  else()
    message(STATUS "No SOURCE_DATE_EPOCH and no git history: the packages are dated now")
  endif()
endif()
