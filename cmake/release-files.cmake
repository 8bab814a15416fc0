# Run by cpack after each package is made (CPACK_POST_BUILD_SCRIPTS, set in
# cmake/CPackSettings.cmake): makes the same sources give the same bytes, in
# any folder, at any time, under any umask and on any file system.
#
# cpack takes the staged files in the order the file system lists them,
# which differs between two file systems, and gives the ar members of a
# .deb the umask's modes. So each package is unpacked and packed again:
# entries sorted by name, dated SOURCE_DATE_EPOCH (the last commit's time
# when it is not set), with the modes that the install gave them, owned by
# root (the zip: by the user who packs it, as cmake -E tar has it), and
# compressed without a name or a time stamp.
cmake_minimum_required(VERSION 3.19)

include(${CMAKE_CURRENT_LIST_DIR}/source-date-epoch.cmake)
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  string(TIMESTAMP epoch "%s" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
# cmake -E tar dates every entry's times SOURCE_DATE_EPOCH; a zip's time
# fields are local times: UTC.
set(ENV{TZ} UTC)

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
            --format=zip -- ${files})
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
    # cpack counts each folder at its size on the file system it staged on
    # (4 KiB on ext4, less on tmpfs): counted here as dpkg-gencontrol does,
    # a file's size rounded up to KiB, 1 KiB for each other entry.
    set(kib 0)
    foreach(entry IN LISTS entries)
      if(entry MATCHES "^DEBIAN(/|$)")
      elseif(IS_DIRECTORY "${work}/${entry}" OR IS_SYMLINK "${work}/${entry}")
        math(EXPR kib "${kib} + 1")
      else()
        file(SIZE "${work}/${entry}" bytes)
        math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
      endif()
    endforeach()
    file(READ "${work}/DEBIAN/control" control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
    file(WRITE "${work}/DEBIAN/control" "${control}")
    run(${CMAKE_COMMAND} -E chdir "${work}" touch -h -d @${epoch} . ${entries})
    run(dpkg-deb --root-owner-group -Zgzip -z9 --build "${work}" "${package}")
  endif()
  file(REMOVE_RECURSE "${work}")
endforeach()
