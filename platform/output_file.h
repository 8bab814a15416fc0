#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "byte_stream.h"
#include "input_file.h"

// The output of a run, opened by a UTF-8 path (a wide one on Windows) and
// written as raw bytes, or as text.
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
//   and synced first, under a lock, and synced again once copied. A
//   failure before the first byte of the copy is written leaves the old
//   file as it was; one after it empties the file (then removes it where
//   it can be).
// - Devices, FIFOs, terminals, and an output that names one of the run's
//   own descriptors (/dev/stdout, /dev/fd/N) are written as they are,
//   never replaced or removed.
// - With IfSame::kLeave (--compare), a regular output whose complete new
//   bytes are exactly its own is left as it is, by every route: same
//   file, same time, nothing synced, renamed or copied; the new file is
//   discarded. Where they differ, or that can't be told, it is as
//   without.

// What close() does with an old regular output that the new one repeats
// byte for byte.
enum class IfSame {
  kReplace,  // as with any other
  kLeave,    // left exactly as it was
};

enum class OpenResult {
  kOpened,
  kIsInput,  // the path names the input, by some route: nothing was touched
  kUnknown,  // could not tell whether it is the input: nothing was touched;
             // reason() says why
  kFailed,
};

class OutputFile : public ByteSink {
 public:
  OutputFile();
  ~OutputFile() override;  // an output never closed is discarded
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  OpenResult open(const char* path, const InputFile& input, OutputMode mode,
                  IfSame if_same = IfSame::kReplace);

  bool write(const void* data, std::size_t n) override;

  // After open(): whether the output is the file or pipe that standard
  // output writes to, or names descriptor 1 (/dev/stdout): a program whose
  // console is that must not write it too. Told by what open() found, so
  // the path is not looked up again. A terminal or a device keeps nothing
  // that could be mixed, and is not.
  bool is_standard_output() const;

  // Completes the output. True when all of it is in place; on false it is
  // as discard() leaves it.
  bool close();

  // Gives up: the output is left as it was before open(); only a copy
  // over the old file that has begun and failed leaves it emptied and
  // removed where it can be.
  void discard();

  // Why open(), write() or close() failed: the system's words for its
  // error, or the run's own reason for refusing ("it is the input file").
  const std::string& reason() const;

 private:
  class Writer;  // the route the output takes: output_file.cpp
  std::unique_ptr<Writer> writer_;
};
