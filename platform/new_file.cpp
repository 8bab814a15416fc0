#include "new_file.h"

#include "descriptor.h"
#include "signal_guard.h"

namespace steps = output_steps;
using steps::Step;

namespace {

// Enough tries that only a folder where names are refused, not taken, can
// end the search.
const int kNameTries = 1000;

}  // namespace

std::string partial_name() {
  static unsigned long long state = steps::random_seed();
  static const char kDigits[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  state += 0x9e3779b97f4a7c15ULL;  // splitmix64
  unsigned long long z = state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  std::string leaf = ".partial-";
  for (int i = 0; i < 10; ++i, z /= 62)
    leaf += kDigits[z % 62];
  return leaf;
}

Step NewFile::make(const OutputPlace& place, OutputMode mode) {
  place_ = &place;
  mode_ = mode;
  SignalsHeld held;
  Step made = steps::make_unnamed(place, mode);
  if (made.what == Step::kDone) {
    fd_ = made.fd;
    unnamed_ = true;
    return made;
  }
  if (made.what == Step::kRefused)
    return made;
  return take_free_name();
}

// Its name, where one is needed, is there only for as long as it takes to
// remove it, with the signals held.
Step NewFile::make_private(OutputMode mode) {
  SignalsHeld held;
  Step made;
  for (int i = 0; i < kNameTries; ++i) {
    made = steps::make_private_temp(partial_name(), mode);
    if (made.what != Step::kTaken)
      break;
  }
  fd_ = made.fd;
  return made;
}

Error NewFile::sync() const { return steps::sync_data(fd_); }

// A free random name beside the output: the file made under it, or the
// unnamed one named. Removed from then on if the run stops.
Step NewFile::take_free_name() {
  Step step;
  for (int i = 0; i < kNameTries; ++i) {
    std::string name = steps::beside(*place_, partial_name());
    step = unnamed_ ? steps::name_unnamed(fd_, *place_, name)
                    : steps::make_named(*place_, name, mode_);
    if (step.what == Step::kTaken)
      continue;
    if (step.what == Step::kDone) {
      if (!unnamed_)
        fd_ = step.fd;
      unnamed_ = false;
      name_ = name;
      key_ = steps::key_of(fd_);
      guard(Undo::kRemove, *place_, name_, fd_, key_);
    }
    break;
  }
  return step;
}

Step NewFile::rename_over() {
  SignalsHeld held;
  if (unnamed_) {
    Step named = take_free_name();
    if (named.what != Step::kDone)
      return Step::failed(named.error);
  }
  Error closed = steps::close_fd(&fd_);
  if (closed)
    return Step::failed(closed);
  Step put = steps::replace(*place_, name_);
  if (put.what == Step::kDone) {
    unguard();
    name_.clear();
  }
  return put;
}

Error NewFile::reopen() {
  SignalsHeld held;
  Step opened = steps::open_to_read(*place_, name_, key_);
  if ((fd_ = opened.fd) < 0)
    return opened.error;
  steps::remove_if_ours(*place_, name_, key_);
  unguard();
  name_.clear();
  return Error();
}

// Decided while the file is still open, so that no other file can have
// taken the place of ours under the same file key.
void NewFile::abandon() {
  SignalsHeld held;
  if (!name_.empty()) {
    steps::remove_if_ours(*place_, name_, key_);
    unguard();
    name_.clear();
  }
  if (fd_ >= 0)
    steps::close_fd(&fd_);
  unnamed_ = false;
  place_ = nullptr;
}
