#pragma once

#include <algorithm>
#include <vector>

#include "flip.h"

using Bytes = std::vector<unsigned char>;

// Bytes held in memory, handed out in reads of at most `chunk` bytes, so
// that tests can split the input anywhere; it can fail from a given offset.
class MemorySource : public ByteSource {
 public:
  MemorySource(Bytes data, std::size_t chunk)
      : data_(std::move(data)), chunk_(chunk) {}
  std::ptrdiff_t read(unsigned char* buf, std::size_t n) override {
    if (fail_after != npos && pos_ >= fail_after)
      return -1;
    std::size_t take = std::min({n, chunk_, data_.size() - pos_});
    std::copy_n(data_.begin() + pos_, take, buf);
    pos_ += take;
    return static_cast<std::ptrdiff_t>(take);
  }
  static constexpr std::size_t npos = ~std::size_t{0};
  std::size_t fail_after = npos;

 private:
  Bytes data_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

class MemorySink : public ByteSink {
 public:
  bool write(const unsigned char* data, std::size_t n) override {
    if (full)
      return false;
    bytes.insert(bytes.end(), data, data + n);
    return true;
  }
  Bytes bytes;
  bool full = false;
};

