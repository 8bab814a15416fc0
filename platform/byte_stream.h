#pragma once

#include <cstddef>

// The two ends that each program's core works between: the run's input and
// output files in the programs, memory in the tests.

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n bytes into buf: how many were read, 0 at the end, or a
  // negative number on a read error.
  virtual std::ptrdiff_t read(void* buf, std::size_t n) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all n bytes; false on a write error.
  virtual bool write(const void* data, std::size_t n) = 0;
};

// How a file's bytes are written.
enum class OutputMode {
  kBinary,  // bytes pass unchanged
  kText,    // each newline becomes the platform's line end
};
