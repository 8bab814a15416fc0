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

# The same programs for pkg-config (opgrab-wordflip.pc); the portable
# tarballs are unpacked anywhere, so their paths are reckoned from
# ${pcfiledir}, as the config file's are from its folder. The file says
# nothing of a processor: in share/pkgconfig, where every pkg-config looks,
# a cross one's too.
if(WIN32)
  return()
endif()
set(pc_dir ${CMAKE_INSTALL_DATADIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_DATADIR}")
  set(OPGRAB_WORDFLIP_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH prefix_from_pc /${pc_dir} /)
  string(REGEX REPLACE "/$" "" prefix_from_pc "${prefix_from_pc}")
  set(OPGRAB_WORDFLIP_PC_PREFIX "\${pcfiledir}/${prefix_from_pc}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(OPGRAB_WORDFLIP_PC_BINDIR "${CMAKE_INSTALL_BINDIR}")
else()
  set(OPGRAB_WORDFLIP_PC_BINDIR "\${prefix}/${CMAKE_INSTALL_BINDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/opgrab-wordflip.pc.in
               ${CMAKE_CURRENT_BINARY_DIR}/opgrab-wordflip.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/opgrab-wordflip.pc DESTINATION ${pc_dir})
