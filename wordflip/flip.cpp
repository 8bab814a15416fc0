#include "flip.h"

#include <algorithm>
#include <cstring>
#include <vector>

std::size_t flip_words(unsigned char* p, std::size_t n) {
  std::size_t whole = n - n % 4;
  // Plain byte swaps in a counted loop: the compiler turns this into
  // vector shuffles.
  for (std::size_t i = 0; i < whole; i += 4) {
    std::swap(p[i], p[i + 3]);
    std::swap(p[i + 1], p[i + 2]);
  }
  return whole;
}

CopyResult copy_flipped(ByteSource& in, ByteSink& out,
                        std::size_t block_size) {
  std::vector<unsigned char> buf(block_size);
  std::size_t header_left = kHeaderSize;
  std::size_t held = 0;  // bytes of a split word, kept at the front of buf
  for (;;) {
    std::ptrdiff_t got = in.read(buf.data() + held, block_size - held);
    if (got < 0)
      return CopyResult::kReadFailed;
    if (got == 0)
      return CopyResult::kDone;

    std::size_t start = std::min<std::size_t>(header_left, got);
    header_left -= start;
    std::size_t end = held + got;
    std::size_t flipped = flip_words(buf.data() + start, end - start);
    if (flipped > 0 && !out.write(buf.data() + start, flipped))
      return CopyResult::kWriteFailed;
    held = end - start - flipped;
    std::memmove(buf.data(), buf.data() + start + flipped, held);
  }
}
