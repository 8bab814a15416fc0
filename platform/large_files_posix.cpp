// File offsets are 64 bits wide wherever the C library has an off_t, 32-bit
// hosts included: cmake/TargetOptions.cmake asks for it, and without it a
// file of 2 GiB or more could not even be opened. Compiled into the platform
// library with the flags of all its sources, so that a C library that did
// not take the request stops the build here.
#include <sys/types.h>

static_assert(sizeof(off_t) == 8,
              "off_t must be 64 bits: build with -D_FILE_OFFSET_BITS=64 "
              "(cmake/TargetOptions.cmake), or teach it this C library's way");
