# The RPM package, made by cpack beside the tarball and the .deb where
# rpmbuild is installed (`cpack -G RPM` alone, too). Included by
# cmake/CPackSettings.cmake.

# Like the .deb, it comes from a native, dynamically linked build only:
# rpmlint takes a static program for an error.
if(OPGRAB_WORDFLIP_STATIC OR CMAKE_CROSSCOMPILING)
  message(STATUS "No .rpm: it is made by a native build without OPGRAB_WORDFLIP_STATIC")
  return()
endif()
find_program(OPGRAB_WORDFLIP_RPMBUILD rpmbuild)
if(NOT OPGRAB_WORDFLIP_RPMBUILD)
  message(STATUS "No .rpm: it needs rpmbuild (apt-get install rpm)")
  return()
endif()

# The release comes from the RPM changelog's latest entry, as the Debian
# revision comes from the Debian one's: a new version needs an entry in each.
set(rpm_changelog ${PROJECT_SOURCE_DIR}/packaging/rpm/changelog)
file(STRINGS ${rpm_changelog} latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^\\* .* - ([^ ]+)-([^- ]+)$")
  message(FATAL_ERROR "${rpm_changelog}: cannot read the latest version")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(WARNING "${rpm_changelog} has no entry for version ${PROJECT_VERSION} yet")
endif()

list(APPEND CPACK_GENERATOR RPM)
set(CPACK_RPM_PACKAGE_RELEASE ${CMAKE_MATCH_2})
set(CPACK_RPM_CHANGELOG_FILE ${rpm_changelog})
# opgrab-wordflip-1.0.0-1.x86_64.rpm, named as rpmbuild names it.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE "LicenseRef-Dornavik-proprietary")
set(CPACK_RPM_PACKAGE_GROUP "Development/Tools")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# The folders that the system owns are not the package's to own, nor to
# remove with it; the package owns only the folders named after it.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1 /usr/share/doc /usr/share/pkgconfig
    /usr/${CMAKE_INSTALL_LIBDIR}/cmake)
set(CPACK_RPM_DEFAULT_DIR_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The files are those that cpack installed, as in the .deb and the tarball:
# rpmbuild neither strips nor compresses them again, nor adds build-id links
# of its own. Dated SOURCE_DATE_EPOCH (cmake/source-date-epoch.cmake), the
# build's time and the files' times too, and built on no host in particular,
# the same commit gives the same bytes. The .pc file is for a build that
# looks the tools up, which brings its own pkg-config: the programs need
# none to run.
set(CPACK_RPM_SPEC_MORE_DEFINE
"%define __os_install_post %{nil}
%global __requires_exclude ^/usr/bin/pkg-config$
%define _build_id_links none
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible")
