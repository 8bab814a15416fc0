# The Debian package, made by cpack beside the tarball. Its copyright file
# and changelog go into every Linux install, so the tarball and the .deb
# carry the same files.
set(debian_dir ${PROJECT_SOURCE_DIR}/packaging/debian)
set(changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
# -n: no name or time stamp inside, so the same changelog gives the same bytes.
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${debian_dir}/changelog > ${changelog_gz}
  DEPENDS ${debian_dir}/changelog)
add_custom_target(opgrab_wordflip_debian_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${debian_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A component of its own, which the RPM leaves out (cmake/cpack-generator.cmake).
install(FILES ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian_changelog)

# Debian expects shared runtimes, and lintian takes a static program for an
# error: the package comes from a native, dynamically linked build only. The
# C++ runtime linked into the programs (cmake/Program.cmake) makes no static
# program: they still load the C library through its loader.
if(OPGRAB_WORDFLIP_STATIC OR CMAKE_CROSSCOMPILING)
  message(STATUS "No .deb: it is made by a native build without OPGRAB_WORDFLIP_STATIC")
  return()
endif()

# Without dpkg-shlibdeps the package would claim no dependencies at all.
find_program(OPGRAB_WORDFLIP_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(OPGRAB_WORDFLIP_FILE file)
if(NOT OPGRAB_WORDFLIP_DPKG_SHLIBDEPS OR NOT OPGRAB_WORDFLIP_FILE)
  message(STATUS "No .deb: it needs dpkg-shlibdeps and file (apt-get install dpkg-dev file)")
  return()
endif()

# The Debian revision comes from the changelog's latest entry; its upstream
# part must be this version, or the changelog lacks an entry for it.
file(STRINGS ${debian_dir}/changelog latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^${PROJECT_NAME} \\(([^ ]+)-([^- ]+)\\) ")
  message(FATAL_ERROR "${debian_dir}/changelog: cannot read the latest version")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(WARNING "${debian_dir}/changelog has no entry for version ${PROJECT_VERSION} yet")
endif()

list(APPEND CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Dornavik <tools@dornavik.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
