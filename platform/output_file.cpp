// Start reading here: the output of a run, the same on every platform, a
// new file beside the output, put in its place only when complete; in
// place only where the system refuses that. The platform's own steps are
// in output_steps_*.cpp, the walk of a path on POSIX in path_walk_posix.cpp,
// the calls on an open file in descriptor.cpp.
#include <string>

#include "descriptor.h"
#include "output_file.h"
#include "output_steps.h"
#include "signal_guard.h"
#include "system_error.h"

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

// All that an output keeps while it is written, and the way it goes.
class OutputFile::Writer {
 public:
  Writer() = default;
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  OpenResult open(const char* path, const InputFile& input, OutputMode mode);
  bool write(const void* data, std::size_t n);
  bool close();
  void discard();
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

  OpenResult open_regular();
  OpenResult refuse(const Judgement& judged);
  enum class New { kMade, kRefused, kFailed };
  New open_new_file(OutputMode mode);
  OpenResult open_in_place();
  OpenResult check_in_place();
  bool reopen_old();
  bool lock_old();
  bool put_in_place();
  steps::Step take_free_name(OutputMode mode);
  bool copy_over(bool from_private, const std::string& name);
  bool close_copied();
  bool fail(const Error& error);
  bool check(const Error& error) { return !error || fail(error); }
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
  // Whether the old file may be the input read through an overlay: unless
  // apart, it is never written in place.
  Judgement overlaid_;
  std::string reason_;
};

OutputFile::Writer::~Writer() {
  if (way_ != Way::kNone)
    discard();
}

// The first failure is the one that stopped the run; what its clean-up
// met after it is not.
bool OutputFile::Writer::fail(const Error& error) {
  if (reason_.empty())
    reason_ = error.text();
  return false;
}

// Nothing was touched: refused as the input, or as what could not be told
// apart from it.
OpenResult OutputFile::Writer::refuse(const Judgement& judged) {
  fail(refusal(judged));
  return judged.verdict == Verdict::kInput ? OpenResult::kIsInput : OpenResult::kUnknown;
}

OpenResult OutputFile::Writer::open(const char* path, const InputFile& input,
                                    OutputMode mode) {
  install_signal_guard();
  mode_ = mode;
  input_ = &input;
  reason_.clear();
  steps::Found found = steps::find(path, input, mode);
  place_ = found.place;
  switch (found.what) {
    case steps::Found::kNew:
      if (open_new_file(mode) != New::kMade) {
        steps::release(&place_);
        return OpenResult::kFailed;
      }
      way_ = Way::kCreate;
      return OpenResult::kOpened;
    case steps::Found::kRegular:
      old_fd_ = found.fd;
      overlaid_ = found.overlaid;
      return open_regular();
    case steps::Found::kAsIs:
      fd_ = found.fd;
      way_ = Way::kAsIs;
      return OpenResult::kOpened;
    case steps::Found::kRefused:
      return refuse(found.judged);
    case steps::Found::kFailed:
      break;
  }
  fail(found.error);
  return OpenResult::kFailed;
}

// Replaced by a new file; in place only where the system won't have a new
// file made beside it, and never when it may be the input.
OpenResult OutputFile::Writer::open_regular() {
  New made = open_new_file(mode_);
  if (made == New::kMade) {
    way_ = Way::kReplace;
    return OpenResult::kOpened;
  }
  OpenResult result = OpenResult::kFailed;
  if (made == New::kRefused) {
    reason_.clear();  // the refusal beside it is passed over
    result = open_in_place();
  }
  if (result != OpenResult::kOpened)
    finish();
  return result;
}

OutputFile::Writer::New OutputFile::Writer::open_new_file(OutputMode mode) {
  SignalsHeld held;
  steps::Step made = steps::make_unnamed(place_, mode);
  if (made.what == steps::Step::kDone) {
    fd_ = made.fd;
    unnamed_ = true;  // nothing to undo: the system drops it
    return New::kMade;
  }
  if (made.what == steps::Step::kRefused) {
    fail(made.error);
    return New::kRefused;
  }
  made = take_free_name(mode);
  if (made.what == steps::Step::kDone)
    return New::kMade;
  fail(made.error);
  return made.what == steps::Step::kRefused ? New::kRefused : New::kFailed;
}

// The old file can't be replaced, so it will be written over, but not
// before the whole output is complete: until then it goes to a private
// file in the temporary folder, and a failure or a signal leaves the old
// file as it was. Locked first: a second run waits here for its turn.
OpenResult OutputFile::Writer::open_in_place() {
  OpenResult refused = check_in_place();
  if (refused != OpenResult::kOpened)
    return refused;
  if (!lock_old())
    return OpenResult::kFailed;
  SignalsHeld held;
  steps::Step made = steps::make_private_temp(mode_);
  if (made.what != steps::Step::kDone) {
    fail(made.error);
    return OpenResult::kFailed;
  }
  fd_ = made.fd;
  way_ = Way::kInPlace;
  return OpenResult::kOpened;
}

// Written in place, the output must not be any part of the input, by any
// route: the disks under both are looked at too.
OpenResult OutputFile::Writer::check_in_place() {
  if (overlaid_.verdict != Verdict::kApart)
    return refuse(overlaid_);
  if (!reopen_old())
    return OpenResult::kFailed;
  Judgement judged = steps::check_in_place(*input_, old_fd_);
  return judged.verdict == Verdict::kApart ? OpenResult::kOpened : refuse(judged);
}

bool OutputFile::Writer::lock_old() {
  if (locked_)
    return true;
  if (!reopen_old())
    return false;
  locked_ = check(steps::lock(old_fd_));
  return locked_;
}

bool OutputFile::Writer::reopen_old() {
  if (old_fd_ >= 0)
    return true;
  steps::Step opened = steps::open_again(place_, mode_);
  old_fd_ = opened.fd;
  return old_fd_ >= 0 || fail(opened.error);
}

bool OutputFile::Writer::write(const void* data, std::size_t n) {
  return check(steps::write_all(fd_, data, n));
}

bool OutputFile::Writer::close() {
  bool ok = true;
  switch (way_) {
    case Way::kCreate:
    case Way::kReplace:
      ok = put_in_place();
      break;
    case Way::kInPlace:
      // Synced, so that what is copied over the old file is on the disk.
      ok = check(steps::sync_data(fd_)) && copy_over(true, std::string());
      break;
    case Way::kAsIs:
      ok = check(steps::close_fd(&fd_));
      break;
    case Way::kCopying:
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

// The complete new file takes the output's name, whatever file is there by
// then: of runs at once, the last to finish wins, each output whole. Its
// attributes and its data are settled first: the data synced where it
// replaces a file, so that a power cut leaves the old file or the new one.
bool OutputFile::Writer::put_in_place() {
  if (!check(steps::take_over_attributes(fd_, old_fd_, place_)) ||
      (way_ == Way::kReplace && !check(steps::sync_data(fd_))))
    return false;
  {
    SignalsHeld held;  // from here a signal waits until the name is settled
    if (unnamed_) {
      steps::Step named = take_free_name(mode_);
      if (named.what != steps::Step::kDone)
        return fail(named.error);
    }
    if (!check(steps::close_fd(&fd_)))
      return false;
    steps::Step put = steps::replace(place_, temp_);
    switch (put.what) {
      case steps::Step::kDone:
        unguard();
        temp_.clear();
        return true;
      case steps::Step::kRefused:
        if (way_ == Way::kReplace)
          break;
        return fail(put.error);  // nothing there to write over
      default:
        return fail(put.error);
    }
  }
  // Refused: copied over the old file. The new file keeps its name until
  // then, so a signal meanwhile removes it and leaves the old file.
  if (check_in_place() != OpenResult::kOpened)
    return false;
  return copy_over(false, temp_);
}

// The new file under a free random name beside the output: made, or the
// unnamed one named. Removed from then on if the run stops.
steps::Step OutputFile::Writer::take_free_name(OutputMode mode) {
  steps::Step step;
  for (int i = 0; i < kNameTries; ++i) {
    std::string name = steps::beside(place_, random_leaf());
    step = unnamed_ ? steps::name_unnamed(fd_, place_, name)
                    : steps::make_named(place_, name, mode);
    if (step.what == steps::Step::kTaken)
      continue;
    if (step.what == steps::Step::kDone) {
      if (!unnamed_)
        fd_ = step.fd;
      unnamed_ = false;
      temp_ = name;
      temp_key_ = steps::key_of(fd_);
      guard(Undo::kRemove, place_, temp_, fd_, temp_key_);
    }
    break;
  }
  return step;
}

// Copies the complete output (the private copy, else the file named name
// beside it) over the old file, locked, so that runs at once take their
// turns. The lock may be held for as long as another run likes, so the
// wait is not held against signals. Room for the new bytes is made sure of
// first, so that a full disk leaves the old file as it was; the copy goes
// over it, then cuts it to the new length. If the copy fails all the same,
// the old bytes are gone: it is emptied and removed, never left cut off.
bool OutputFile::Writer::copy_over(bool from_private, const std::string& name) {
  if (!lock_old())
    return false;
  SignalsHeld held;
  if (from_private) {
    private_ = fd_;
    fd_ = -1;
  } else {
    steps::Step opened = steps::open_ours(place_, name, temp_key_);
    if ((private_ = opened.fd) < 0)
      return fail(opened.error);
  }
  long long size = 0;
  if (!check(steps::size_of(private_, &size)) || !check(steps::reserve(old_fd_, size)))
    return false;
  fd_ = old_fd_;
  old_fd_ = -1;
  way_ = Way::kCopying;
  guard(Undo::kEmptyAndRemove, place_, place_.name, fd_, place_.key);
  bool ok = check(steps::copy_fd(private_, fd_)) && check(steps::set_size(fd_, size));
  if (!name.empty())
    steps::remove_if_ours(place_, name, temp_key_);
  temp_.clear();
  return ok && close_copied();
}

// A second descriptor keeps the file ours until a failed close has been
// dealt with: freed, its inode number could go to a new file at the same
// path, which discard() would then remove.
bool OutputFile::Writer::close_copied() {
  int pin = steps::duplicate(fd_);
  bool ok = check(steps::close_fd(&fd_));
  fd_ = pin;
  if (ok)
    unguard();
  else if (pin >= 0)
    guard(Undo::kEmptyAndRemove, place_, place_.name, fd_, place_.key);
  return ok;
}

void OutputFile::Writer::discard() {
  SignalsHeld held;
  // Decided while the files are still open, so that no other file can
  // have taken the place of ours under the same inode number.
  if (way_ == Way::kCopying) {
    if (fd_ >= 0)
      steps::set_size(fd_, 0);
    steps::remove_if_ours(place_, place_.name, place_.key);
  } else if (!temp_.empty()) {
    steps::remove_if_ours(place_, temp_, temp_key_);
  }
  finish();
}

// Lets go of everything: after success, or once discard() has undone it.
void OutputFile::Writer::finish() {
  unguard();
  for (int* fd : {&fd_, &old_fd_, &private_})
    if (*fd >= 0)
      steps::close_fd(fd);
  steps::release(&place_);
  temp_.clear();
  overlaid_ = Judgement();
  unnamed_ = false;
  locked_ = false;
  way_ = Way::kNone;
}

OutputFile::OutputFile() : writer_(new Writer) {}
OutputFile::~OutputFile() = default;

OpenResult OutputFile::open(const char* path, const InputFile& input,
                            OutputMode mode) {
  return writer_->open(path, input, mode);
}

bool OutputFile::write(const void* data, std::size_t n) {
  return writer_->write(data, n);
}

bool OutputFile::close() { return writer_->close(); }
void OutputFile::discard() { writer_->discard(); }
const std::string& OutputFile::reason() const { return writer_->reason(); }
