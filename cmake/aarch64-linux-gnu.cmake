# Cross build for 64-bit Arm Linux (Debian: g++-aarch64-linux-gnu); the
# tests run under qemu-aarch64 (Debian: qemu-user).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CROSS_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
