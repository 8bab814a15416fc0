#pragma once

#include <algorithm>
#include <string>

#include "listing_reader.h"
#include "translate.h"

// A listing held in memory, handed out in reads of at most `chunk` bytes,
// so that tests can split the bytes anywhere.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string data, std::size_t chunk = 1 << 20)
      : data_(std::move(data)), chunk_(chunk) {}

  std::ptrdiff_t read(char* buf, std::size_t n) override {
    std::size_t take = std::min({n, chunk_, data_.size() - pos_});
    data_.copy(buf, take, pos_);
    pos_ += take;
    return static_cast<std::ptrdiff_t>(take);
  }

 private:
  std::string data_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

class StringSink : public ByteSink {
 public:
  bool write(const char* data, std::size_t n) override {
    text.append(data, n);
    return true;
  }
  std::string text;
};
