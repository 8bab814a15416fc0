# Shared by the Linux cross toolchain files, which set CROSS_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR first, and CROSS_QEMU where qemu-user's name for
# the processor is not qemu-<processor>: Debian's cross compilers for that
# triple, their libraries under /usr/<triple>, and qemu-user to run what
# they build.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and test discovery run the programs under qemu-user, with the
# target's dynamic loader and libraries taken from the cross sysroot.
# A program linked statically needs no sysroot: qemu-user runs it alone.
if(NOT CROSS_QEMU)
  set(CROSS_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
endif()
find_program(QEMU_${CMAKE_SYSTEM_PROCESSOR} ${CROSS_QEMU})
if(QEMU_${CMAKE_SYSTEM_PROCESSOR})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_${CMAKE_SYSTEM_PROCESSOR}} -L /usr/${CROSS_TRIPLE})
endif()
