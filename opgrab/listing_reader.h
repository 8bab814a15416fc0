#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "byte_stream.h"

// One piece of the listing as the tool has always read it: up to and
// including the next newline, but never more than 79 characters.
struct Piece {
  const char* text;     // the characters before the newline
  std::size_t length;   // how many, at most 79
  std::int64_t line;    // 1-based line of the listing the piece belongs to
};

// Reads the listing as a text stream of the tools' home platform, whatever
// platform we run on: CR LF is one newline, a lone CR is an ordinary
// character and a byte 0x1A ends the input. Works in one fixed buffer,
// allocated with the reader, before the output is opened.
class ListingReader {
 public:
  static constexpr std::size_t kPieceMax = 79;

  explicit ListingReader(ByteSource& source);

  // Fills *piece with the next piece, valid until the next call.
  // Returns false at the end of the listing or after a read error.
  bool next(Piece* piece);

  bool failed() const { return failed_; }

 private:
  // A piece takes up at most 80 raw bytes: 78 characters, CR and LF.
  static constexpr std::size_t kWindow = kPieceMax + 1;
  static constexpr std::size_t kBlock = std::size_t{64} * 1024;

  void refill();

  ByteSource& source_;
  // Not zeroed: only what a read filled is looked at, and zeroing the whole
  // block would touch every page of it, much of a run on a small listing.
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::int64_t line_ = 1;
  bool at_end_ = false;
  bool failed_ = false;
};
