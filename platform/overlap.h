#pragma once

// Whether writing the output could change what the input reads.
enum class Overlap {
  kApart,    // writing the output can't change what is read
  kInput,    // it would: the same file, FIFO or disk, by some route
  kUnknown,  // the check could not be completed
};
