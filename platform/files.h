#pragma once

#include <cstddef>

// The input and the output of a run, as both programs need them: opened by
// a UTF-8 path (a wide one on Windows), read and written as raw bytes, and
// an output that is either completed or removed, never left half-written.

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens path for reading. A directory counts as a file that can't be
  // opened, on every platform. output names the run's output: when that is
  // this same FIFO, the input is opened without waiting for a writer, so
  // that OutputFile::open refuses it at once.
  bool open(const char* path, const char* output);

  // Reads up to n bytes into buf: how many were read, 0 at the end, or a
  // negative number on a read error.
  std::ptrdiff_t read(void* buf, std::size_t n);

 private:
  friend class OutputFile;  // compares itself with the input
  int fd_ = -1;
};

enum class OutputMode {
  kBinary,  // bytes pass unchanged
  kText,    // each newline becomes the platform's line end
};

enum class OpenResult {
  kOpened,
  kIsInput,  // the path names the input itself: nothing was touched
  kFailed,
};

// The one output of a run. From open() until close() succeeds it is
// incomplete: discard() removes it, and so do SIGINT, SIGTERM, SIGHUP and
// SIGPIPE (Ctrl-C, Ctrl-Break and closing the console on Windows) before
// the process ends by that same signal. A file-size limit (SIGXFSZ) fails
// the write instead of killing the process.
//
// Only the very file that was opened is ever removed, and only when the
// path itself, not followed through a symbolic link, is that regular file:
// a device, a FIFO, a link and whatever replaced the file are left alone.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an output that was never closed is discarded
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens path for writing: created if it doesn't exist, emptied if it is a
  // regular file, but only once it is known not to be the input, be it the
  // same file, the same FIFO or the same disk. The path must stay valid
  // until the output is closed or discarded.
  OpenResult open(const char* path, const InputFile& input, OutputMode mode);

  // Writes all n bytes; false on a write error.
  bool write(const void* data, std::size_t n);

  // Closes the output; true when everything reached it. From then on the
  // file is the user's: nothing removes it.
  bool close();

  // Gives up: closes the output if it is open and removes it, under the
  // rule above.
  void discard();

 private:
  int fd_ = -1;
};
