# Cross build for 64-bit RISC-V Linux (Debian: g++-riscv64-linux-gnu); the
# tests run under qemu-riscv64 (Debian: qemu-user).
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(CROSS_TRIPLE riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
