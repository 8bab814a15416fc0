#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "byte_stream.h"

// The test double of both cores: bytes in memory.

// Hands out its bytes in reads of at most `chunk`, so that a test can split
// them anywhere; fails every read from offset fail_after on.
class MemorySource : public ByteSource {
 public:
  static constexpr std::size_t npos = ~std::size_t{0};

  explicit MemorySource(std::string data, std::size_t chunk = 1 << 20)
      : data_(std::move(data)), chunk_(chunk) {}
  MemorySource(const std::vector<unsigned char>& bytes, std::size_t chunk)
      : MemorySource(std::string(bytes.begin(), bytes.end()), chunk) {}

  std::ptrdiff_t read(void* buf, std::size_t n) override {
    if (fail_after != npos && pos_ >= fail_after)
      return -1;
    std::size_t take = std::min({n, chunk_, data_.size() - pos_});
    data_.copy(static_cast<char*>(buf), take, pos_);
    pos_ += take;
    return static_cast<std::ptrdiff_t>(take);
  }

  std::size_t fail_after = npos;

 private:
  std::string data_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

// Keeps what it is given; full, it refuses every write.
class MemorySink : public ByteSink {
 public:
  bool write(const void* bytes, std::size_t n) override {
    if (full)
      return false;
    data.append(static_cast<const char*>(bytes), n);
    return true;
  }

  std::string data;
  bool full = false;
};
