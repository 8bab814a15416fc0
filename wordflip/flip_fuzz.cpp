// libFuzzer harness for the swapping core. The input's first byte sets the
// size of the reads and of the block; the rest is the file. Checks the output's length, that
// swapping it again gives back the input without its header, and that the
// read size does not matter.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "flip.h"
#include "memory_streams.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes copy(const Bytes& in, std::size_t chunk, std::size_t block) {
  MemorySource source(in, chunk);
  MemorySink sink;
  Block buf(block);
  if (copy_flipped(source, sink, buf) != CopyResult::kDone)
    std::abort();
  return Bytes(sink.data.begin(), sink.data.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 1)
    return 0;
  std::size_t chunk = 1 + data[0] % 16;
  std::size_t block = 4 + data[0] / 16;
  Bytes in(data + 1, data + size);

  Bytes out = copy(in, in.size() + 1, in.size() + 4);
  std::size_t expected =
      in.size() > kHeaderSize ? (in.size() - kHeaderSize) / 4 * 4 : 0;
  if (out.size() != expected)
    std::abort();
  if (copy(in, chunk, block) != out)
    std::abort();

  Bytes back = out;
  flip_words(back.data(), back.size());
  if (!std::equal(back.begin(), back.end(), in.data() + std::min(in.size(), kHeaderSize)))
    std::abort();
  return 0;
}
