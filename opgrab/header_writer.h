#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "byte_stream.h"

// Gathers the header in a block of its own, allocated with the writer, so
// that the sink is written once per block rather than once per element, and
// so that a run short of memory fails before the output is opened.
class HeaderWriter {
 public:
  // Large enough that the cost of each write vanishes.
  static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

  explicit HeaderWriter(ByteSink& sink, std::size_t block_size = kBlockSize)
      : sink_(sink), buf_(block_size) {}

  // Called a few times for every opcode line: inline, so that it costs a
  // copy and no call.
  void append(const char* data, std::size_t n) {
    if (size_ + n > buf_.size())
      flush();
    if (n > buf_.size()) {  // an array name longer than the block
      write(data, n);
      return;
    }
    std::memcpy(buf_.data() + size_, data, n);
    size_ += n;
  }
  void append(const char* text) { append(text, std::strlen(text)); }

  // Writes out what is gathered; false once any write has failed.
  bool flush();

 private:
  void write(const char* data, std::size_t n);

  ByteSink& sink_;
  std::vector<char> buf_;
  std::size_t size_ = 0;
  bool failed_ = false;
};
