#pragma once

#include <cstddef>
#include <string>

#include "byte_stream.h"
#include "system_error.h"

// The input of a run, opened by a UTF-8 path (a wide one on Windows) and
// read as raw bytes.
class InputFile : public ByteSource {
 public:
  InputFile() = default;
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens path for reading. A directory counts as a file that can't be
  // opened, on every platform. A path that names one of the run's own
  // descriptors (POSIX: /dev/stdin, /dev/fd/N, by any spelling) is read
  // through a copy of it. output names the run's output: when that is this
  // same FIFO, the input is opened without waiting for a writer, so that
  // OutputFile::open refuses it at once.
  bool open(const char* path, const char* output);

  std::ptrdiff_t read(void* buf, std::size_t n) override;

  int descriptor() const { return fd_; }

  // Why open() or read() failed, in the system's words.
  const std::string& reason() const { return reason_; }

 private:
  bool fail(const Error& error) {
    reason_ = error.text();
    return false;
  }

  int fd_ = -1;
  std::string reason_;
};
