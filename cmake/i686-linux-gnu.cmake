# Cross build for 32-bit x86 Linux (Debian i386: g++-i686-linux-gnu); the
# tests run under qemu-i386 (Debian: qemu-user).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CROSS_TRIPLE i686-linux-gnu)
set(CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
