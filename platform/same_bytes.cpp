#include "same_bytes.h"

#include <cstring>

#include "descriptor.h"

namespace steps = output_steps;

namespace {

// A whole block, or what is left at the end: a short read is no end.
bool read_block(int fd, char* block, std::size_t* got) {
  *got = 0;
  while (*got < kCompareBlock) {
    std::size_t n = 0;
    if (steps::read_raw(fd, block + *got, kCompareBlock - *got, &n))
      return false;
    if (n == 0)
      break;
    *got += n;
  }
  return true;
}

// The sizes first, which mostly tell; then every byte, to the end of
// both, so that an old file grown meanwhile differs too.
bool same_content(int ours, int theirs) {
  static char our_block[kCompareBlock];
  static char their_block[kCompareBlock];
  long long our_size = 0;
  long long their_size = 0;
  if (steps::size_of(ours, &our_size) || steps::size_of(theirs, &their_size) ||
      our_size != their_size || steps::seek_start(ours))
    return false;
  for (;;) {
    std::size_t got = 0;
    std::size_t their_got = 0;
    if (!read_block(ours, our_block, &got) || !read_block(theirs, their_block, &their_got) ||
        got != their_got || std::memcmp(our_block, their_block, got) != 0)
      return false;
    if (got == 0)
      return true;
  }
}

}  // namespace

bool same_bytes(int fd, const OutputPlace& place) {
  if (!place.exists)
    return false;
  steps::Step opened = steps::open_to_read(place, place.name, place.key);
  if (opened.what != steps::Step::kDone)
    return false;
  int theirs = opened.fd;
  bool same = same_content(fd, theirs);
  return !steps::close_fd(&theirs) && same;
}
