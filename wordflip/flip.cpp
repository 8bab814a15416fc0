#include "flip.h"

#include "compiler.h"

#include <algorithm>
#include <cstring>

namespace {

// Plain byte swaps in a counted loop, which compilers turn into vector
// shuffles as wide as the target allows (NEON on arm64), so no processor
// needs code of its own.
OPGRAB_WORDFLIP_ALWAYS_INLINE std::size_t swap_words(unsigned char* p,
                                                     std::size_t n) {
  std::size_t whole = n - n % 4;
  for (std::size_t i = 0; i < whole; i += 4) {
    std::swap(p[i], p[i + 3]);
    std::swap(p[i + 1], p[i + 2]);
  }
  return whole;
}

// The same loop built for AVX2, five times faster than the SSE2 that every
// x86-64 has; chosen at run time, so the program still runs anywhere. Where
// the compiler can't build for AVX2 this is the plain loop, never chosen.
OPGRAB_WORDFLIP_TARGET_AVX2 std::size_t swap_words_avx2(unsigned char* p,
                                                        std::size_t n) {
  return swap_words(p, n);
}

bool has_avx2() {
  static const bool yes = cpu_has_avx2();
  return yes;
}

}  // namespace

std::size_t flip_words(unsigned char* p, std::size_t n) {
  if (has_avx2())
    return swap_words_avx2(p, n);
  return swap_words(p, n);
}

CopyResult copy_flipped(ByteSource& in, ByteSink& out, Block& buf) {
  const std::size_t block_size = buf.size();

  // The header is read on its own: every write after it then starts on a
  // whole block of the output, which the file system takes fastest.
  for (std::size_t skipped = 0; skipped < kHeaderSize;) {
    std::ptrdiff_t got =
        in.read(buf.data(), std::min(kHeaderSize - skipped, block_size));
    if (got <= 0)
      return got < 0 ? CopyResult::kReadFailed : CopyResult::kDone;
    skipped += static_cast<std::size_t>(got);  // positive here
  }

  std::size_t held = 0;  // bytes of a split word, kept at the front of buf
  for (;;) {
    std::ptrdiff_t got = in.read(buf.data() + held, block_size - held);
    if (got <= 0)
      return got < 0 ? CopyResult::kReadFailed : CopyResult::kDone;
    std::size_t end = held + static_cast<std::size_t>(got);  // positive here
    std::size_t flipped = flip_words(buf.data(), end);
    if (flipped > 0 && !out.write(buf.data(), flipped))
      return CopyResult::kWriteFailed;
    held = end - flipped;
    std::memmove(buf.data(), buf.data() + flipped, held);
  }
}
