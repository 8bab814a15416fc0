# Cross build for 32-bit Arm Linux, hard-float (Debian armhf:
# g++-arm-linux-gnueabihf); the tests run under qemu-arm (Debian: qemu-user).
# The processor is named as uname -m names an ARMv7 board, which the
# programs need at least.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CROSS_TRIPLE arm-linux-gnueabihf)
set(CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
