#include "header_writer.h"

void HeaderWriter::append(const char* data, std::size_t n) {
  if (size_ + n > buf_.size())
    flush();
  if (n > buf_.size()) {  // an array name longer than the block
    write(data, n);
    return;
  }
  std::memcpy(buf_.data() + size_, data, n);
  size_ += n;
}

bool HeaderWriter::flush() {
  write(buf_.data(), size_);
  size_ = 0;
  return !failed_;
}

void HeaderWriter::write(const char* data, std::size_t n) {
  if (!failed_ && n > 0 && !sink_.write(data, n))
    failed_ = true;
}
