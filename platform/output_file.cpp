// The output of a run, the same on every platform: a new file beside the
// output, put in its place only when complete; in place only where the
// system refuses that. The platform's own steps are in output_steps_*.cpp.
#include <cerrno>
#include <string>

#include "files.h"
#include "output_steps.h"
#include "signal_guard.h"

namespace steps = output_steps;

namespace {

// A short name that does not grow with the output's, from a sequence no
// two runs are likely to share; one that is taken is simply passed over.
std::string random_leaf() {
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

// Enough tries that only a folder where names are refused, not taken, can
// end the search.
const int kNameTries = 1000;

}  // namespace

OutputFile::~OutputFile() {
  if (way_ != Way::kNone)
    discard();
}

OpenResult OutputFile::open(const char* path, const InputFile& input,
                            OutputMode mode) {
  install_signal_guard();
  mode_ = mode;
  bool may_be_input = false;
  int fd = -1;
  switch (steps::find(path, input, mode, &place_, &fd, &may_be_input)) {
    case steps::Found::kNew:
      switch (open_new_file(mode)) {
        case New::kMade:
          way_ = Way::kCreate;
          return OpenResult::kOpened;
        default:
          steps::release(&place_);
          return OpenResult::kFailed;
      }
    case steps::Found::kRegular:
      old_fd_ = fd;
      return open_regular(may_be_input);
    case steps::Found::kAsIs:
      fd_ = fd;
      way_ = Way::kAsIs;
      return OpenResult::kOpened;
    case steps::Found::kIsInput:
      return OpenResult::kIsInput;
    case steps::Found::kFailed:
      break;
  }
  return OpenResult::kFailed;
}

// Replaced by a new file; in place only where the system won't have a new
// file made beside it, and never when it may be the input: written in
// place it is emptied before the input is read.
OpenResult OutputFile::open_regular(bool may_be_input) {
  New made = open_new_file(mode_);
  if (made == New::kMade) {
    way_ = Way::kReplace;
    return OpenResult::kOpened;
  }
  OpenResult result = OpenResult::kFailed;
  if (made == New::kRefused)
    result = may_be_input ? OpenResult::kIsInput : open_in_place();
  if (result != OpenResult::kOpened)
    finish();
  return result;
}

OutputFile::New OutputFile::open_new_file(OutputMode mode) {
  SignalsHeld held;
  switch (steps::make_unnamed(place_, mode, &fd_)) {
    case steps::Made::kMade:
      unnamed_ = true;  // nothing to undo: the system drops it
      return New::kMade;
    case steps::Made::kRefused:
      return New::kRefused;
    default:
      break;
  }
  for (int i = 0; i < kNameTries; ++i) {
    temp_ = random_leaf();
    switch (steps::make_named(place_, steps::beside(place_, temp_), mode, &fd_)) {
      case steps::Made::kMade:
        temp_ = steps::beside(place_, temp_);
        temp_key_ = steps::key_of(fd_);
        guard(Undo::kRemove, place_, temp_, fd_, temp_key_);
        return New::kMade;
      case steps::Made::kTaken:
        continue;
      case steps::Made::kRefused:
        temp_.clear();
        return New::kRefused;
      case steps::Made::kFailed:
        temp_.clear();
        return New::kFailed;
    }
  }
  temp_.clear();
  errno = EEXIST;
  return New::kFailed;
}

// Locked first: a second run waits here rather than mixing its bytes in.
OpenResult OutputFile::open_in_place() {
  if (!reopen_old() || !steps::lock(old_fd_))
    return OpenResult::kFailed;
  SignalsHeld held;
  fd_ = old_fd_;
  old_fd_ = -1;
  way_ = Way::kInPlace;
  guard(Undo::kEmptyAndRemove, place_, place_.name, fd_, place_.key);
  if (steps::empty(fd_))
    return OpenResult::kOpened;
  unguard();  // nothing was changed: it stays as it was
  old_fd_ = fd_;
  fd_ = -1;
  way_ = Way::kNone;
  return OpenResult::kFailed;
}

bool OutputFile::reopen_old() {
  if (old_fd_ < 0)
    old_fd_ = steps::open_again(place_, mode_);
  return old_fd_ >= 0;
}

bool OutputFile::write(const void* data, std::size_t n) {
  return steps::write_all(fd_, data, n);
}

bool OutputFile::close() {
  bool ok = true;
  switch (way_) {
    case Way::kCreate:
    case Way::kReplace:
      ok = put_in_place();
      break;
    case Way::kInPlace: {
      SignalsHeld held;
      ok = close_in_place();
      break;
    }
    case Way::kAsIs:
      ok = steps::close_fd(&fd_);
      break;
    case Way::kNone:
      return false;
  }
  if (!ok) {
    discard();
    return false;
  }
  finish();
  return true;
}

// The complete new file takes the output's name. Its attributes and its
// data are settled first: the data synced where it replaces a file, so that
// a power cut leaves the old file or the new one, whole.
bool OutputFile::put_in_place() {
  if (!steps::take_over_attributes(fd_, old_fd_, place_))
    return false;
  if (way_ == Way::kReplace && !steps::sync_data(fd_))
    return false;
  {
    SignalsHeld held;  // from here a signal waits until the name is settled
    if (way_ == Way::kCreate) {
      // Named where it is unnamed, it is still removed if the close fails.
      bool put = unnamed_ ? name_new_file(place_.name) && steps::close_fd(&fd_)
                          : steps::close_fd(&fd_) && steps::put_new(place_, temp_);
      if (put) {
        unguard();
        temp_.clear();
      }
      return put;
    }
    if (unnamed_ && !name_new_file(std::string()))
      return false;
    if (!steps::close_fd(&fd_))
      return false;
    // The path must still name the file that was opened: a file that took
    // its place meanwhile is not ours to replace.
    if (!steps::still_there(place_)) {
      errno = EEXIST;
      return false;
    }
    switch (steps::replace(place_, temp_)) {
      case steps::Put::kDone:
        unguard();
        return true;
      case steps::Put::kRefused:
        break;
      case steps::Put::kFailed:
        return false;
    }
  }
  // Refused: copied over the old file, locked. Another run may hold that
  // lock for as long as it likes, so the wait is not held against signals:
  // one ends this run as before the rename, the new file removed.
  return copy_in_place();
}

// Names the unnamed new file: final_name, or a free random name beside the
// output when that is empty.
bool OutputFile::name_new_file(const std::string& final_name) {
  for (int i = 0; i < kNameTries; ++i) {
    std::string name =
        final_name.empty() ? steps::beside(place_, random_leaf()) : final_name;
    switch (steps::name_unnamed(fd_, place_, name)) {
      case steps::Made::kMade:
        temp_ = name;
        temp_key_ = steps::key_of(fd_);
        unnamed_ = false;
        guard(Undo::kRemove, place_, temp_, fd_, temp_key_);
        return true;
      case steps::Made::kTaken:
        if (final_name.empty())
          continue;
        errno = EEXIST;  // a file that appeared meanwhile is not ours
        return false;
      default:
        return false;
    }
  }
  return false;
}

// The rename is refused for the place (a file mounted on its own): the new
// bytes are copied over the old file instead, locked. If that fails, the
// old bytes are gone: it is emptied and removed, never left cut off.
bool OutputFile::copy_in_place() {
  if (!reopen_old() || !steps::lock(old_fd_))
    return false;
  SignalsHeld held;
  fd_ = old_fd_;
  old_fd_ = -1;
  way_ = Way::kInPlace;
  guard(Undo::kEmptyAndRemove, place_, place_.name, fd_, place_.key);
  bool ok = steps::empty(fd_) && steps::copy_named(place_, temp_, fd_);
  steps::remove_if_ours(place_, temp_, temp_key_);
  temp_.clear();
  if (!ok)
    return false;
  return close_in_place();
}

// A second descriptor keeps the file ours until a failed close has been
// dealt with: freed, its inode number could go to a new file at the same
// path, which discard() would then remove.
bool OutputFile::close_in_place() {
  int pin = steps::duplicate(fd_);
  bool ok = steps::close_fd(&fd_);
  fd_ = pin;
  if (ok)
    unguard();
  else if (pin >= 0)
    guard(Undo::kEmptyAndRemove, place_, place_.name, fd_, place_.key);
  return ok;
}

void OutputFile::discard() {
  SignalsHeld held;
  // Decided while the files are still open, so that no other file can
  // have taken the place of ours under the same inode number.
  if (way_ == Way::kInPlace) {
    if (fd_ >= 0)
      steps::empty(fd_);
    steps::remove_if_ours(place_, place_.name, place_.key);
  } else if (!temp_.empty()) {
    steps::remove_if_ours(place_, temp_, temp_key_);
  }
  finish();
}

// Lets go of everything: after success, or once discard() has undone it.
void OutputFile::finish() {
  unguard();
  if (fd_ >= 0)
    steps::close_fd(&fd_);
  if (old_fd_ >= 0)
    steps::close_fd(&old_fd_);
  steps::release(&place_);
  temp_.clear();
  unnamed_ = false;
  way_ = Way::kNone;
}
