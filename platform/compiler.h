#pragma once

// What GCC and Clang offer beyond ISO C++, in one place, with a plain
// fallback for every other compiler (MSVC among them). Header only: the
// cores include it without linking the platform library.
//
//   OPGRAB_WORDFLIP_ALWAYS_INLINE  inline, and inlined even into a function
//                                  built for another instruction set
//   OPGRAB_WORDFLIP_TARGET_AVX2    builds one function for AVX2, when the
//                                  compiler can do that for x86
//   cpu_has_avx2()                 whether the running CPU has AVX2; false
//                                  wherever the above is empty
//
// And a check that file offsets are 64 bits wide wherever the C library has
// an off_t, 32-bit hosts included (cmake/TargetOptions.cmake asks for it):
// without it, a file of 2 GiB or more could not even be opened.

#if defined(__GNUC__)  // GCC, and Clang, which defines it too
#define OPGRAB_WORDFLIP_ALWAYS_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define OPGRAB_WORDFLIP_ALWAYS_INLINE __forceinline
#else
#define OPGRAB_WORDFLIP_ALWAYS_INLINE inline
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define OPGRAB_WORDFLIP_TARGET_AVX2 __attribute__((target("avx2")))
inline bool cpu_has_avx2() { return __builtin_cpu_supports("avx2"); }
#else
#define OPGRAB_WORDFLIP_TARGET_AVX2
constexpr bool cpu_has_avx2() { return false; }
#endif

#if !defined(_WIN32)
#include <sys/types.h>
static_assert(sizeof(off_t) == 8,
              "off_t must be 64 bits: build with -D_FILE_OFFSET_BITS=64 "
              "(cmake/TargetOptions.cmake), or teach it this C library's way");
#endif
