/*
 * Hands gathered bytes to the sink, and none after a failed write.
 */
#include "header_writer.h"

bool HeaderWriter::flush() {
  write(buf_.get(), size_);
  size_ = 0;
  return !failed_;
}

void HeaderWriter::write(const char* data, std::size_t n) {
  if (!failed_ && n > 0 && !sink_.write(data, n))
    failed_ = true;
}
