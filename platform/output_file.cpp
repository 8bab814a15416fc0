// Start reading here: the output of a run, the same on every platform, a
// new file beside the output, put in its place only when complete; in
// place only where the system refuses that. The new file is new_file.cpp,
// the copy over the old file copy_in_place.cpp; the platform's own steps
// are in output_steps_*.cpp, the walk of a path on POSIX in
// path_walk_posix.cpp, the calls on an open file in descriptor.cpp.
#include <string>

#include "copy_in_place.h"
#include "descriptor.h"
#include "new_file.h"
#include "output_file.h"
#include "output_steps.h"
#include "same_bytes.h"
#include "signal_guard.h"
#include "system_error.h"

namespace steps = output_steps;
using steps::Step;

// The route an output takes, and what it keeps on the way.
class OutputFile::Writer {
 public:
  Writer() = default;
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  OpenResult open(const char* path, const InputFile& input, OutputMode mode,
                  IfSame if_same);
  bool write(const void* data, std::size_t n);
  bool close();
  void discard();
  const std::string& reason() const { return reason_; }
  bool is_standard_output() const { return way_ != Way::kNone && standard_output_; }

 private:
  enum class Way {
    kNone,
    kAsIs,     // a device, a FIFO, a descriptor of the run: never removed
    kCreate,   // no file yet: the new one takes the name
    kReplace,  // a regular file, replaced by the new one
    kInPlace,  // a regular file that the system won't let be replaced:
               // written to a private copy first, then copied over it
  };

  OpenResult open_regular();
  OpenResult open_in_place();
  OpenResult check_in_place();
  OpenResult refuse(const Judgement& judged);
  bool unchanged();
  bool put_in_place();
  bool copy_in_place();
  bool fail(const Error& error);
  bool check(const Error& error) { return !error || fail(error); }
  void finish();

  Way way_ = Way::kNone;
  OutputMode mode_ = OutputMode::kBinary;
  IfSame if_same_ = IfSame::kReplace;
  int as_is_ = -1;  // kAsIs: where the bytes go
  OutputPlace place_;
  NewFile new_file_;      // where the bytes go on every other way
  CopyInPlace in_place_;  // the old file, written over only where refused
  const InputFile* input_ = nullptr;
  bool standard_output_ = false;  // as find() told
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
                                    OutputMode mode, IfSame if_same) {
  install_signal_guard();
  mode_ = mode;
  if_same_ = if_same;
  input_ = &input;
  reason_.clear();
  steps::Found found = steps::find(path, input, mode);
  place_ = found.place;
  standard_output_ = found.standard_output;
  switch (found.what) {
    case steps::Found::kNew: {
      Step made = new_file_.make(place_, mode);
      if (made.what != Step::kDone) {
        fail(made.error);
        new_file_.abandon();
        steps::release(&place_);
        return OpenResult::kFailed;
      }
      way_ = Way::kCreate;
      return OpenResult::kOpened;
    }
    case steps::Found::kRegular:
      in_place_.keep(place_, found.fd, found.overlaid);
      return open_regular();
    case steps::Found::kAsIs:
      as_is_ = found.fd;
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
// file made beside it (that refusal is passed over), and never when it may
// be the input.
OpenResult OutputFile::Writer::open_regular() {
  Step made = new_file_.make(place_, mode_);
  if (made.what == Step::kDone) {
    way_ = Way::kReplace;
    return OpenResult::kOpened;
  }
  OpenResult result = OpenResult::kFailed;
  if (made.what == Step::kRefused)
    result = open_in_place();
  else
    fail(made.error);
  if (result != OpenResult::kOpened)
    finish();
  return result;
}

// The old file can't be replaced, so it will be written over, but not
// before the whole output is complete: until then it goes to a private
// file in the temporary folder, and a failure or a signal leaves the old
// file as it was. Locked first: a second run waits here for its turn.
OpenResult OutputFile::Writer::open_in_place() {
  OpenResult refused = check_in_place();
  if (refused != OpenResult::kOpened)
    return refused;
  if (!check(in_place_.lock()))
    return OpenResult::kFailed;
  Step made = new_file_.make_private(mode_);
  if (made.what != Step::kDone) {
    fail(made.error);
    return OpenResult::kFailed;
  }
  way_ = Way::kInPlace;
  return OpenResult::kOpened;
}

OpenResult OutputFile::Writer::check_in_place() {
  Judgement judged;
  if (!check(in_place_.check(*input_, mode_, &judged)))
    return OpenResult::kFailed;
  return judged.verdict == Verdict::kApart ? OpenResult::kOpened : refuse(judged);
}

bool OutputFile::Writer::write(const void* data, std::size_t n) {
  return check(steps::write_all(way_ == Way::kAsIs ? as_is_ : new_file_.fd(), data, n));
}

bool OutputFile::Writer::close() {
  bool ok = true;
  switch (way_) {
    case Way::kReplace:
      if (unchanged())
        break;
      ok = put_in_place();
      break;
    case Way::kCreate:
      ok = put_in_place();
      break;
    case Way::kInPlace:
      if (unchanged())
        break;
      // Synced, so that what is copied over the old file is on the disk.
      ok = check(new_file_.sync()) && copy_in_place();
      break;
    case Way::kAsIs:
      ok = check(steps::close_fd(&as_is_));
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

// Asked to, an old output that the new one repeats byte for byte is left
// as it is, before anything is synced, renamed or copied: finish() then
// drops the new file. A rename refused later has been through here too.
bool OutputFile::Writer::unchanged() {
  return if_same_ == IfSame::kLeave && same_bytes(new_file_.fd(), place_);
}

// The complete new file takes the output's name, whatever file is there by
// then: of runs at once, the last to finish wins, each output whole. Its
// attributes and its data are settled first: the data synced where it
// replaces a file, so that a power cut leaves the old file or the new one.
bool OutputFile::Writer::put_in_place() {
  if (!check(steps::take_over_attributes(new_file_.fd(), in_place_.old_fd(), place_)) ||
      (way_ == Way::kReplace && !check(new_file_.sync())))
    return false;
  Step put = new_file_.rename_over();
  if (put.what == Step::kDone)
    return true;
  if (put.what != Step::kRefused || way_ != Way::kReplace)
    return fail(put.error);  // failed, or refused with nothing there to write over
  // Refused: copied over the old file. The new file keeps its name until
  // it is open to be copied, so a signal meanwhile removes it and leaves
  // the old file.
  return check_in_place() == OpenResult::kOpened && check(new_file_.reopen()) &&
         copy_in_place();
}

// Locked first, so that runs at once take their turns. The lock may be
// held for as long as another run likes, so the wait is not held against
// signals; the copy is.
bool OutputFile::Writer::copy_in_place() {
  if (!check(in_place_.lock()))
    return false;
  SignalsHeld held;
  return check(in_place_.copy(new_file_.fd()));
}

// The old file is emptied where its copy has begun; a new file that still
// has a name of ours is removed.
void OutputFile::Writer::discard() {
  SignalsHeld held;
  in_place_.abandon();
  new_file_.abandon();
  finish();
}

// Lets go of everything: after success, or once discard() has undone it.
void OutputFile::Writer::finish() {
  unguard();
  new_file_.abandon();  // nothing of it is left to remove by now
  in_place_.release();
  if (as_is_ >= 0)
    steps::close_fd(&as_is_);
  steps::release(&place_);
  way_ = Way::kNone;
}

OutputFile::OutputFile() : writer_(new Writer) {}
OutputFile::~OutputFile() = default;

OpenResult OutputFile::open(const char* path, const InputFile& input,
                            OutputMode mode, IfSame if_same) {
  return writer_->open(path, input, mode, if_same);
}

bool OutputFile::write(const void* data, std::size_t n) {
  return writer_->write(data, n);
}

bool OutputFile::is_standard_output() const { return writer_->is_standard_output(); }
bool OutputFile::close() { return writer_->close(); }
void OutputFile::discard() { writer_->discard(); }
const std::string& OutputFile::reason() const { return writer_->reason(); }
