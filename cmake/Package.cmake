# The tools for other CMake projects. Installed, they are a config package
# (find_package(opgrab-wordflip CONFIG)); built alongside, the same names
# are aliases, so the functions have one way to reach them.
add_executable(opgrab-wordflip::opgrab ALIAS opgrab_wordflip_opgrab)
add_executable(opgrab-wordflip::wordflip ALIAS opgrab_wordflip_wordflip)
include(${CMAKE_CURRENT_LIST_DIR}/opgrab-wordflip-functions.cmake)
if(NOT OPGRAB_WORDFLIP_INSTALL)
  return()
endif()

include(CMakePackageConfigHelpers)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/opgrab-wordflip)
# Programs, not libraries: a 32-bit build may use the 64-bit tools.
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/opgrab-wordflip-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(EXPORT opgrab-wordflip-targets NAMESPACE opgrab-wordflip::
        DESTINATION ${package_dir})
# The config file learns where the programs lie from the package's folder.
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(OPGRAB_WORDFLIP_BIN_FROM_PACKAGE "${CMAKE_INSTALL_BINDIR}")
else()
  file(RELATIVE_PATH OPGRAB_WORDFLIP_BIN_FROM_PACKAGE /${package_dir} /${CMAKE_INSTALL_BINDIR})
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/opgrab-wordflip-config.cmake
               ${CMAKE_CURRENT_BINARY_DIR}/opgrab-wordflip-config.cmake @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/opgrab-wordflip-config.cmake
              ${CMAKE_CURRENT_LIST_DIR}/opgrab-wordflip-functions.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/opgrab-wordflip-config-version.cmake
        DESTINATION ${package_dir})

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
