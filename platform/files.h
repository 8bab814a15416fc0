#pragma once

#include <cstddef>
#include <string>

#include "byte_stream.h"

// The input and the output of a run, as both programs need them: opened by
// a UTF-8 path (a wide one on Windows), read and written as raw bytes, and
// an output that is replaced whole or not at all.

class InputFile : public ByteSource {
 public:
  InputFile() = default;
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens path for reading. A directory counts as a file that can't be
  // opened, on every platform. output names the run's output: when that is
  // this same FIFO, the input is opened without waiting for a writer, so
  // that OutputFile::open refuses it at once.
  bool open(const char* path, const char* output);

  std::ptrdiff_t read(void* buf, std::size_t n) override;

 private:
  friend class OutputFile;  // compares itself with the input
  int fd_ = -1;
};

// True when path names the very regular file that standard output is
// written to: a program whose console is that file must not write it too.
bool is_standard_output(const char* path);

enum class OutputMode {
  kBinary,  // bytes pass unchanged
  kText,    // each newline becomes the platform's line end
};

enum class OpenResult {
  kOpened,
  kIsInput,  // the path names the input, by some route: nothing was touched
  kFailed,
};

// The one output of a run.
//
// An output that is a regular file, or that does not exist yet, is written
// to a new file beside the file the path names (through a symbolic link:
// beside the file it leads to), named like it plus kPartialSuffix, and
// renamed over it by close(), which keeps the old file's permission bits and,
// where allowed, its owner. Until then the path names what it named before:
// a failure, discard(), or a signal that ends the process leaves it as it
// was. On Linux the new file has no name at all until it is complete.
//
// Where a rename can't replace the output (a folder that is not writable, a
// sticky folder and another user's file, a mount point, on Windows a file
// held without delete sharing) it is written in place; a failed or
// interrupted run then empties it, and removes it where it can. Devices,
// FIFOs and terminals are written in place and never removed.
//
// The signals that end a process (SIGHUP, SIGINT, SIGQUIT, SIGTERM,
// SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL,
// SIGPWR, SIGSTKFLT, the real-time ones; Ctrl-C, Ctrl-Break and closing the
// console on Windows) clean up as above, then end the process by that same
// signal. A signal ignored at start stays
// ignored. A file-size limit fails the write instead of killing the
// process. Nothing is synced to disk: after a power cut the path names the
// old file or the new one, as the file system kept it.
class OutputFile : public ByteSink {
 public:
  static constexpr const char* kPartialSuffix = ".partial";

  OutputFile() = default;
  ~OutputFile() override;  // an output never closed is discarded
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens path for writing, once it is known not to be the input: not the
  // same file, FIFO or disk, nor a disk that holds the input or that the
  // input is part of.
  OpenResult open(const char* path, const InputFile& input, OutputMode mode);

  bool write(const void* data, std::size_t n) override;

  // Completes the output: closed, then put in the path's place. True when
  // all of it is there; on false the output is as discard() leaves it.
  bool close();

  // Gives up: the output is left as it was before open(), or, written in
  // place, removed or emptied.
  void discard();

 private:
  enum class Way {
    kNone,
    kAsIs,     // a device, a FIFO: written in place, never removed
    kInPlace,  // a regular file that can't be replaced by a rename
    kReplace,  // a regular file, replaced by the new one
    kCreate,   // no file yet: the new one takes the name
  };

  // The steps of open() and close(), which differ by platform.
  friend struct OutputSteps;

  Way way_ = Way::kNone;
  int fd_ = -1;         // where the bytes go
  int target_fd_ = -1;  // kReplace: the old output, kept open to check it
  std::string path_;    // the output's path; for kReplace the resolved one
  std::string temp_;    // the new file's name, once it has one
};
