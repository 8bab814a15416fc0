#pragma once

#include <cstddef>
#include <string>

#include "byte_stream.h"

// The input and the output of a run, opened by a UTF-8 path (a wide one on
// Windows) and read or written as raw bytes.
//
// The contract (the rules users read are in the manual's SAFETY OF THE
// FILES, which also lists the signals):
// - The output is never the input by any route; where that can't be told,
//   it is refused and nothing is touched.
// - A regular output, or a new one, is written to a new file in the folder
//   of the file the path leads to (through any chain of links, but no link
//   of another user in a sticky folder), made exclusively under a short
//   random name, readable by its owner alone. On close() it takes the old
//   file's attributes, is synced when it replaces one, and is renamed over
//   whatever the path names by then. Until then the path names what it
//   named before: a failure, discard() or a signal leaves it so.
// - Only where the system refuses that route (the new file can't be made,
//   the rename is refused) is the output copied over the old file, whole
//   and synced first, under a lock. A failure before the copy leaves the
//   old file as it was; one during it empties the file (then removes it
//   where it can be).
// - Devices, FIFOs, terminals, and an output that names one of the run's
//   own descriptors (/dev/stdout, /dev/fd/N) are written as they are,
//   never replaced or removed.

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

  int descriptor() const { return fd_; }

  // Why open() or read() failed, in the system's words.
  const std::string& reason() const { return reason_; }

 private:
  bool fail(int error);

  int fd_ = -1;
  std::string reason_;
};

// True when path names the file, pipe or terminal that standard output
// writes to: a program whose console is that must not write it too.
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

// Which file: device and inode, or volume and file ID (Windows: 128 bits
// where the file system has them, the upper half in high).
struct FileKey {
  unsigned long long volume = 0;
  unsigned long long index = 0;
  unsigned long long high = 0;
};

// Where the output is named: a name in a folder (POSIX: open as dir; on
// Windows name is a full path), and the file that was there.
struct OutputPlace {
  int dir = -1;
  std::string name;
  bool exists = false;
  FileKey key;
};

class OutputFile : public ByteSink {
 public:
  OutputFile() = default;
  ~OutputFile() override;  // an output never closed is discarded
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  OpenResult open(const char* path, const InputFile& input, OutputMode mode);

  bool write(const void* data, std::size_t n) override;

  // Completes the output. True when all of it is in place; on false it is
  // as discard() leaves it.
  bool close();

  // Gives up: the output is left as it was before open(); only a copy
  // over the old file that has begun and failed leaves it emptied and
  // removed where it can be.
  void discard();

  // Why open(), write() or close() failed: the system's words for its
  // error, or the run's own reason for refusing ("it is the input file").
  const std::string& reason() const { return reason_; }

 private:
  enum class Way {
    kNone,
    kAsIs,     // a device, a FIFO, a descriptor of the run: never removed
    kInPlace,  // a regular file that the system won't let be replaced:
               // written to a private copy first
    kCopying,  // that copy going over the old file
    kReplace,  // a regular file, replaced by the new one
    kCreate,   // no file yet: the new one takes the name
  };

  OpenResult open_regular(bool may_be_input);
  enum class New { kMade, kRefused, kFailed };
  New open_new_file(OutputMode mode);
  OpenResult open_in_place();
  OpenResult check_in_place();
  bool reopen_old();
  bool lock_old();
  bool put_in_place();
  bool name_new_file();
  bool copy_over(bool from_private, const std::string& name);
  bool close_copied();
  bool fail(const std::string& reason = std::string());
  void finish();

  Way way_ = Way::kNone;
  OutputMode mode_ = OutputMode::kBinary;
  int fd_ = -1;      // where the bytes go
  int old_fd_ = -1;  // the output that was there, open for writing, or -1
  int private_ = -1;  // in place: the private copy, while it is copied over
  bool unnamed_ = false;  // the new file has no name yet
  bool locked_ = false;   // the old file is locked against other runs
  OutputPlace place_;
  std::string temp_;  // the new file's name beside the output, if it has one
  FileKey temp_key_;
  const InputFile* input_ = nullptr;
  std::string reason_;
};
