/*
 * Checks flip_words on its own, then copy_flipped through in-memory streams, comparing the output
 * with hand-written bytes or with a plain word-by-word model. Each copy gets a new block, so
 * nothing carries over between runs.
 */
#include "flip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_streams.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytes(const MemorySink& sink) {
  return Bytes(sink.data.begin(), sink.data.end());
}

// Gives 1, 8, 15, 22 and so on, wrapping at 256. As 7 is odd, no value repeats within 256 bytes,
// so a misplaced byte shows.
Bytes counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i)
    b[i] = static_cast<unsigned char>(i * 7 + 1);
  return b;
}

CopyResult copy(ByteSource& in, ByteSink& out, std::size_t block_size = kBlockSize) {
  Block block(block_size);
  return copy_flipped(in, out, block);
}

// Word by word, as simply as it can be said.
Bytes expected_copy(const Bytes& in) {
  Bytes out;
  // Adding 4 to i, not taking it from the unsigned size, keeps inputs under 4 bytes from wrapping.
  for (std::size_t i = kHeaderSize; i + 4 <= in.size(); i += 4)
    out.insert(out.end(), {in[i + 3], in[i + 2], in[i + 1], in[i]});
  return out;
}

TEST(FlipWords, ReversesEachWholeWordAndLeavesTheRest) {
  for (std::size_t n = 0; n <= 40; ++n) {
    Bytes b = counting(n);
    Bytes original = b;
    std::size_t whole = flip_words(b.data(), n);
    EXPECT_EQ(whole, n / 4 * 4) << n;
    // The index mirrors i within its word: for i = 5, 4 + 3 - 1 = 6.
    for (std::size_t i = 0; i < whole; ++i)
      EXPECT_EQ(b[i], original[i - i % 4 + 3 - i % 4]) << n << " at " << i;
    for (std::size_t i = whole; i < n; ++i)
      EXPECT_EQ(b[i], original[i]) << n << " at " << i;
  }
}

TEST(CopyFlipped, KnownWords) {
  // The ninth byte after the header, 0x99, makes no whole word and must not come out.
  Bytes in(32, 0xEE);
  in.insert(in.end(), {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99});
  MemorySource source(in, 1 << 20);
  MemorySink sink;
  EXPECT_EQ(copy(source, sink), CopyResult::kDone);
  EXPECT_EQ(bytes(sink), (Bytes{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}));
}

// Every length around the header and every split into reads and blocks,
// words and the header included, gives the same output.
TEST(CopyFlipped, LengthsReadSizesAndBlocksDoNotMatter) {
  // 300001 bytes overfill two blocks of 131072, so even the largest block is refilled.
  for (std::size_t n : {0u, 1u, 31u, 32u, 33u, 34u, 35u, 36u, 37u, 40u, 41u, 1000u, 300001u}) {
    Bytes in = counting(n);
    for (std::size_t chunk : {1u, 2u, 3u, 5u, 31u, 33u, 4096u, 131071u, 1u << 20}) {
      for (std::size_t block : {std::size_t{4}, std::size_t{7}, kBlockSize}) {
        MemorySource source(in, chunk);
        MemorySink sink;
        ASSERT_EQ(copy(source, sink, block), CopyResult::kDone);
        ASSERT_EQ(bytes(sink), expected_copy(in))
            << n << " bytes in reads of " << chunk << ", blocks of " << block;
      }
    }
  }
}

TEST(CopyFlipped, ReadAndWriteErrorsAreReported) {
  MemorySource failing(counting(1000), 100);
  // Past the header but short of the end, so the error comes mid-copy.
  failing.fail_after = 500;
  MemorySink sink;
  EXPECT_EQ(copy(failing, sink), CopyResult::kReadFailed);

  MemorySource source(counting(1000), 100);
  MemorySink full;
  full.full = true;
  EXPECT_EQ(copy(source, full), CopyResult::kWriteFailed);
}

}  // namespace
