#include "listing_reader.h"

#include <algorithm>
#include <cstring>

namespace {
const char kEndOfText = 0x1A;
}

ListingReader::ListingReader(ByteSource& source)
    : source_(source), buf_(new char[kBlock + kWindow]) {}

// Keeps at least a whole window ahead of pos_, so that a CR LF pair split
// between two reads is seen whole, like one that is not.
void ListingReader::refill() {
  std::size_t kept = end_ - pos_;
  std::memmove(buf_.get(), buf_.get() + pos_, kept);
  pos_ = 0;
  end_ = kept;
  while (end_ < kWindow && !at_end_) {
    char* fresh = buf_.get() + end_;
    std::ptrdiff_t got = source_.read(fresh, kBlock + kWindow - end_);
    if (got <= 0) {
      failed_ = got < 0;
      at_end_ = true;
      break;
    }
    auto fresh_size = static_cast<std::size_t>(got);  // positive here
    if (const void* eot = std::memchr(fresh, kEndOfText, fresh_size)) {
      fresh_size = static_cast<std::size_t>(static_cast<const char*>(eot) - fresh);
      at_end_ = true;
    }
    end_ += fresh_size;
  }
}

bool ListingReader::next(Piece* piece) {
  if (end_ - pos_ < kWindow && !at_end_)
    refill();
  std::size_t avail = end_ - pos_;
  if (avail == 0)
    return false;

  const char* text = buf_.get() + pos_;
  piece->text = text;
  piece->line = line_;
  const void* found = std::memchr(text, '\n', std::min(avail, kWindow));
  if (found) {
    const char* newline = static_cast<const char*>(found);
    auto length = static_cast<std::size_t>(newline - text);  // found at or after text
    if (length > 0 && newline[-1] == '\r')
      --length;
    if (length < kPieceMax) {  // the newline fits in this piece
      piece->length = length;
      pos_ += static_cast<std::size_t>(newline + 1 - text);
      ++line_;
      return true;
    }
  }
  piece->length = std::min(avail, kPieceMax);
  pos_ += piece->length;
  return true;
}
