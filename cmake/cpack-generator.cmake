# Read by cpack for each package it makes, before making it
# (CPACK_PROJECT_CONFIG_FILE, set in cmake/CPackSettings.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/source-date-epoch.cmake)

if(CPACK_GENERATOR STREQUAL "RPM")
  # Every component but the Debian changelog: the RPM has a changelog of its own.
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CPACK_OPGRAB_WORDFLIP_BINARY_DIR};${CPACK_PACKAGE_NAME};Unspecified;/")
endif()
