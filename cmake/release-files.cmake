# Run by cpack after each package is made (CPACK_POST_BUILD_SCRIPTS, set in
# cmake/Package.cmake): makes the same sources give the same bytes, in any
# folder, at any time, under any umask and on any file system.
#
# cpack takes the staged files in the order the file system lists them,
# which differs between two file systems, and gives the ar members of a
# .deb the umask's modes. So each package is unpacked and packed again:
# entries sorted by name, dated SOURCE_DATE_EPOCH (the last commit's time
# when it is not set), with the modes that the install gave them, owned by
# root (the zip: by the user who packs it, as cmake -E tar has it), and
# compressed without a name or a time stamp.
cmake_minimum_required(VERSION 3.19)

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  execute_process(COMMAND git -C "${CPACK_OPGRAB_WORDFLIP_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    message(STATUS "No SOURCE_DATE_EPOCH and no git history: the packages are dated now")
    string(TIMESTAMP epoch "%s" UTC)
  endif()
endif()
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
# string(TIMESTAMP) gives SOURCE_DATE_EPOCH; a zip's times are local, so UTC.
set(ENV{TZ} UTC)
string(TIMESTAMP date "%Y-%m-%d %H:%M:%S UTC" UTC)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${status}")
  endif()
endfunction()

# The files and folders under dir, sorted, relative to it; folders too when
# with_folders.
function(sorted_entries dir with_folders out)
  if(with_folders)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${dir}" "${dir}/*")
  else()
    file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE "${dir}" "${dir}/*")
  endif()
  list(SORT entries)
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

# Unpacked under a umask that takes bits away, the files get them back:
# group and others may do what the owner may, but write. The install made
# the owner's bits: rw for a file, rwx for a program or a folder.
function(same_modes_for_all dir)
  run(chmod -R go=u,go-w "${dir}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(work "${package}.unpacked")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  if(package MATCHES "\\.tar\\.gz$")
    run(tar -xzf "${package}" -C "${work}")
    same_modes_for_all("${work}")
    file(GLOB tops RELATIVE "${work}" "${work}/*")
    list(SORT tops)
    run(tar -cf "${package}.tar" -C "${work}" --sort=name --format=gnu
            --owner=0 --group=0 --numeric-owner --mtime=@${epoch} -- ${tops})
    run(gzip -9nf "${package}.tar")
    file(RENAME "${package}.tar.gz" "${package}")
  elseif(package MATCHES "\\.zip$")
    run(${CMAKE_COMMAND} -E chdir "${work}" ${CMAKE_COMMAND} -E tar xf "${package}")
    same_modes_for_all("${work}")
    sorted_entries("${work}" FALSE files)
    run(${CMAKE_COMMAND} -E chdir "${work}" ${CMAKE_COMMAND} -E tar cf "${package}.new"
            --format=zip "--mtime=${date}" -- ${files})
    file(RENAME "${package}.new" "${package}")
  elseif(package MATCHES "\\.deb$")
    # dpkg-deb sorts the data's entries, makes them root's, clamps their
    # times to SOURCE_DATE_EPOCH and gives its members fixed modes; the
    # times are set, not clamped, and the md5sums sorted here.
    run(dpkg-deb --raw-extract "${package}" "${work}")
    same_modes_for_all("${work}")
    # "SUM  PATH" lines, sorted by path
    file(STRINGS "${work}/DEBIAN/md5sums" lines)
    set(sums "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^([^ ]+)  (.*)$" "\\2\t\\1" line "${line}")
      list(APPEND sums "${line}")
    endforeach()
    list(SORT sums)
    file(WRITE "${work}/DEBIAN/md5sums" "")
    foreach(line IN LISTS sums)
      string(REGEX REPLACE "^(.*)\t([^\t]+)$" "\\2  \\1" line "${line}")
      file(APPEND "${work}/DEBIAN/md5sums" "${line}\n")
    endforeach()
    sorted_entries("${work}" TRUE entries)
    run(${CMAKE_COMMAND} -E chdir "${work}" touch -h -d @${epoch} . ${entries})
    run(dpkg-deb --root-owner-group -Zgzip -z9 --build "${work}" "${package}")
  endif()
  file(REMOVE_RECURSE "${work}")
endforeach()
