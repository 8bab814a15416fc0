# The release files that cpack makes from the install: a tarball on Linux
# (and the Debian package, cmake/Debian.cmake), a zip on Windows. Included
# by CMakeLists.txt for a top-level build that installs: packages are made
# of what is installed.
set(CPACK_PACKAGE_VENDOR "Dornavik")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)  # the build tree keeps the symbols
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
else()
  set(CPACK_GENERATOR TGZ)
  # opgrab-wordflip-1.0.0-Linux-x86_64.tar.gz runs on any Linux of its
  # processor; a dynamically linked build needs the libraries it was
  # linked against, and says so in its name.
  set(CPACK_SYSTEM_NAME Linux-${CMAKE_SYSTEM_PROCESSOR})
  if(NOT OPGRAB_WORDFLIP_STATIC)
    string(APPEND CPACK_SYSTEM_NAME -dynamic)
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/Debian.cmake)
endif()

# Release files that are the same bytes from the same commit, built in any
# folder, at any time, under any umask: folders made by the install get
# fixed modes, and each package is packed again in a fixed order, dated
# SOURCE_DATE_EPOCH or the last commit (cmake/release-files.cmake).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OPGRAB_WORDFLIP_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/source-date-epoch.cmake)
if(CMAKE_HOST_UNIX)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/release-files.cmake)
endif()

include(CPack)
