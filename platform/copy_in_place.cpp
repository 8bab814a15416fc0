#include "copy_in_place.h"

#include <cstddef>

#include "descriptor.h"
#include "signal_guard.h"

namespace steps = output_steps;

void CopyInPlace::keep(const OutputPlace& place, int fd, const Judgement& overlaid) {
  place_ = &place;
  fd_ = fd;
  overlaid_ = overlaid;
}

// The disks under both are looked at too: the output must not be any part
// of the input.
Error CopyInPlace::check(const InputFile& input, OutputMode mode, Judgement* judged) {
  *judged = overlaid_;
  if (overlaid_.verdict != Verdict::kApart)
    return Error();
  if (fd_ < 0) {
    steps::Step opened = steps::open_again(*place_, mode);
    if ((fd_ = opened.fd) < 0)
      return opened.error;
  }
  *judged = steps::check_in_place(input, fd_);
  return Error();
}

Error CopyInPlace::lock() {
  if (locked_)
    return Error();
  Error error = steps::lock(fd_);
  locked_ = !error;
  return error;
}

// Room for the new bytes is made sure of before the old file is written,
// so that a full disk leaves it as it was, and so is the first block of
// them: a copy that can't read its source changes nothing. From the first
// write on, a failure or a signal empties it instead.
Error CopyInPlace::copy(int from) {
  static char block[64 * 1024];
  long long size = 0;
  std::size_t got = 0;
  Error error = steps::size_of(from, &size);
  if (!error)
    error = steps::seek_start(from);
  if (!error)
    error = steps::read_raw(from, block, sizeof block, &got);
  if (!error)
    error = steps::reserve(fd_, size);
  if (!error)
    error = steps::seek_start(fd_);
  if (error)
    return error;
  copying_ = true;
  guard(Undo::kEmptyAndRemove, *place_, place_->name, fd_, place_->key);
  while (got > 0) {
    if ((error = steps::write_raw(fd_, block, got)) ||
        (error = steps::read_raw(from, block, sizeof block, &got)))
      return error;
  }
  if ((error = steps::set_size(fd_, size)) || (error = steps::sync_data(fd_)))
    return error;
  return close_copied();
}

// A second descriptor keeps the file ours until a failed close has been
// dealt with: freed, its file key could go to a new file at the same
// path, which abandon() would then remove.
Error CopyInPlace::close_copied() {
  int pin = steps::duplicate(fd_);
  Error error = steps::close_fd(&fd_);
  fd_ = pin;
  if (!error) {
    copying_ = false;
    unguard();
  } else if (pin >= 0) {
    guard(Undo::kEmptyAndRemove, *place_, place_->name, fd_, place_->key);
  }
  return error;
}

// Decided while the file is still open, so that no other file can have
// taken the place of ours under the same file key.
void CopyInPlace::abandon() {
  SignalsHeld held;
  if (copying_) {
    if (fd_ >= 0)
      steps::set_size(fd_, 0);
    steps::remove_if_ours(*place_, place_->name, place_->key);
    unguard();
  }
  release();
}

void CopyInPlace::release() {
  if (fd_ >= 0)
    steps::close_fd(&fd_);
  place_ = nullptr;
  locked_ = false;
  copying_ = false;
  overlaid_ = Judgement();
}
