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
