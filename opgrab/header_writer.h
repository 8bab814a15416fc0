#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

#include "byte_stream.h"

// Gathers the header in a block of its own, allocated with the writer, so
// that the sink is written once per block rather than once per element, and
// so that a run short of memory fails before the output is opened.
class HeaderWriter {
 public:
  // Large enough that the cost of each write vanishes.
  static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

  explicit HeaderWriter(ByteSink& sink, std::size_t block_size = kBlockSize)
      : sink_(sink), buf_(new char[block_size]), block_size_(block_size) {}

  // Called a few times for every opcode line: inline, so that it costs a
  // copy and no call.
  void append(const char* data, std::size_t n) {
    if (size_ + n > block_size_)
      flush();
    if (n > block_size_) {  // an array name longer than the block
      write(data, n);
      return;
    }
    std::memcpy(buf_.get() + size_, data, n);
    size_ += n;
  }
  void append(const char* text) { append(text, std::strlen(text)); }

  // Writes out what is gathered; false once any write has failed.
  bool flush();

 private:
  void write(const char* data, std::size_t n);

  ByteSink& sink_;
  // Not zeroed: only what append() copied in is written, and zeroing the
  // whole block would touch every page of it, much of a run on a small
  // listing.
  std::unique_ptr<char[]> buf_;
  std::size_t block_size_;
  std::size_t size_ = 0;
  bool failed_ = false;
};
