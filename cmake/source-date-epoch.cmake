# Read by cpack before it makes any package (CPACK_PROJECT_CONFIG_FILE, set
# in cmake/CPackSettings.cmake), and by cmake/release-files.cmake: the
# packages' date is SOURCE_DATE_EPOCH, or the last commit's time when it is
# not set.
# Set for the whole run, so that strip stamps a Windows program with it
# too, not with the time it runs.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  find_program(_opgrab_wordflip_git git)
  if(_opgrab_wordflip_git)
    execute_process(COMMAND "${_opgrab_wordflip_git}" -C "${CPACK_OPGRAB_WORDFLIP_SOURCE_DIR}"
                            log -1 --format=%ct
                    OUTPUT_VARIABLE _opgrab_wordflip_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _opgrab_wordflip_status ERROR_VARIABLE _opgrab_wordflip_error
                    ERROR_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT _opgrab_wordflip_git)
    message(STATUS "No SOURCE_DATE_EPOCH, and git was not found to read the last commit's "
                   "time: the packages are dated now (install git, or set SOURCE_DATE_EPOCH)")
  elseif(_opgrab_wordflip_status EQUAL 0 AND _opgrab_wordflip_epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${_opgrab_wordflip_epoch}")
  else()
    message(STATUS "No SOURCE_DATE_EPOCH, and git could not read the last commit of "
                   "${CPACK_OPGRAB_WORDFLIP_SOURCE_DIR} (${_opgrab_wordflip_error}): "
                   "the packages are dated now")
  endif()
endif()
