# The release files that cpack makes from the install: a tarball on Linux
# (and the Debian package, cmake/Debian.cmake, and the RPM, cmake/Rpm.cmake),
# a zip on Windows. Included by CMakeLists.txt for a top-level build that
# installs: packages are made of what is installed.
set(CPACK_PACKAGE_VENDOR "Dornavik")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)  # the build tree keeps the symbols
set(CPACK_PACKAGE_HOMEPAGE_URL "https://dornavik.example/tools/opgrab-wordflip")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CPACK_PACKAGE_HOMEPAGE_URL}")
set(CPACK_RPM_PACKAGE_URL "${CPACK_PACKAGE_HOMEPAGE_URL}")
set(CPACK_PACKAGE_DESCRIPTION
"opgrab turns an assembler listing into a C header that defines one
const int array holding the listing's opcodes. wordflip copies a binary
image without its 32-byte header, reversing the byte order of every 4-byte
word.

A CMake package and a pkg-config file add both to other projects' builds.")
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
  include(${CMAKE_CURRENT_LIST_DIR}/Rpm.cmake)
endif()

# Release files that are the same bytes from the same commit, built in any
# folder, at any time, under any umask: folders made by the install get
# fixed modes, and each package is packed again in a fixed order, dated
# SOURCE_DATE_EPOCH or the last commit (cmake/release-files.cmake).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OPGRAB_WORDFLIP_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_OPGRAB_WORDFLIP_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-generator.cmake)
if(CMAKE_HOST_UNIX)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/release-files.cmake)
endif()

include(CPack)
