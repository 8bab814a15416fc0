#pragma once

#include <cstddef>
#include <memory>

#include "byte_stream.h"

// The input's header, never copied.
constexpr std::size_t kHeaderSize = 32;

// Reverses the byte order of each whole 4-byte word in p[0, n); returns how
// many bytes that covers (n rounded down to a multiple of 4).
std::size_t flip_words(unsigned char* p, std::size_t n);

enum class CopyResult { kDone, kReadFailed, kWriteFailed };

// Large enough that the cost of each read and write call vanishes, small
// enough to stay in the cache between the read, the swap and the write.
constexpr std::size_t kBlockSize = std::size_t{128} * 1024;

// The block a copy works in. The caller makes it before opening the output,
// so that a run short of memory fails before it has emptied anything. Its
// bytes are not zeroed: each is read into before it is used, and zeroing
// 128 KiB would touch every page of it, most of a run on a small file.
class Block {
 public:
  explicit Block(std::size_t size) : bytes_(new unsigned char[size]), size_(size) {}
  unsigned char* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t size_;
};

// Copies the input without its header, each word's bytes reversed. The last
// 1 to 3 bytes, if they make no whole word, are dropped. Works in block (at
// least 4 bytes) whatever the input's size; a word split between two reads
// is carried over to the next.
CopyResult copy_flipped(ByteSource& in, ByteSink& out, Block& block);
