#pragma once

#include "input_file.h"
#include "output_steps.h"
#include "system_error.h"
#include "verdict.h"

// The old output, where the system refuses to let a new file take its
// place: checked against the input, locked, and written over with the
// complete new output. Until the first block of that is in hand nothing
// of the old file changes; after it, a failure empties the old file and
// removes it, never leaving a cut-off beginning under any of its names.
class CopyInPlace {
 public:
  CopyInPlace() = default;
  CopyInPlace(const CopyInPlace&) = delete;
  CopyInPlace& operator=(const CopyInPlace&) = delete;

  // The old file as find() found it: open on fd for writing (or -1, to be
  // opened again by place when needed), and whether it may be the input
  // read through an overlay. place stays with the caller until release().
  void keep(const OutputPlace& place, int fd, const Judgement& overlaid);
  int old_fd() const { return fd_; }

  // Whether it may be written in place: apart only where that can't
  // change what the input reads, by any route. An error where the old
  // file could not be opened again.
  Error check(const InputFile& input, OutputMode mode, Judgement* judged);
  // Waits for runs at once to finish with it (once).
  Error lock();
  // The complete output, open on from, over the old file: room made sure
  // of, copied, cut to its length, synced and closed.
  Error copy(int from);

  // Empties and removes the old file where its copy has begun; lets go of
  // it all the same.
  void abandon();
  void release();

 private:
  Error close_copied();

  const OutputPlace* place_ = nullptr;
  int fd_ = -1;
  bool locked_ = false;
  bool copying_ = false;  // its old bytes are going: undone by emptying it
  // Unless apart, it is never written in place.
  Judgement overlaid_;
};
