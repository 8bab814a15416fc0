#include "signal_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output_steps.h"

namespace {

// The one list of the signals that clean up: every signal whose default
// action ends the process and that can be caught (SIGXFSZ aside, which is
// made a write error), the real-time ones among them, and the signals of a
// crash, which then still end the process by themselves, keeping a core
// dump. The manual's SAFETY OF THE FILES gives the same list to users.
const int kEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
    SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
const int kCrashSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE,
                             SIGILL,  SIGTRAP, SIGSYS};

// What a signal must undo. A process writes one output at a time, so one
// record does; the name it points to belongs to the OutputFile and stays
// put while it is guarded.
struct Record {
  Undo what;
  int dir;
  const char* name;
  int fd;
  dev_t device;
  ino_t inode;
};
Record record;
volatile sig_atomic_t guarded = 0;
sigset_t guarded_signals;

// Async-signal-safe: fstatat and unlinkat only. The name itself is looked
// at, so a symbolic link that leads to our file is not our file.
void remove_if_ours(const Record& r) {
  struct stat st;
  if (fstatat(r.dir, r.name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode) && st.st_dev == r.device && st.st_ino == r.inode)
    unlinkat(r.dir, r.name, 0);
}

extern "C" void on_signal(int sig) {
  if (guarded) {
    if (record.what == Undo::kEmptyAndRemove)
      (void)ftruncate(record.fd, 0);
    if (record.what != Undo::kNothing)
      remove_if_ours(record);
    guarded = 0;
  }
  // End by the same signal, so that the shell and make see what happened
  // (and a crash leaves its core dump): it is delivered once this returns.
  // Neither call fails for a signal that was just caught.
  (void)signal(sig, SIG_DFL);
  (void)raise(sig);
}

}  // namespace

void install_signal_guard() {
  static bool installed = false;
  if (installed)
    return;
  installed = true;

  // A file-size limit is a write error like a full disk, not a crash.
  // (signal fails only for a signal that does not exist.)
  (void)signal(SIGXFSZ, SIG_IGN);

  sigemptyset(&guarded_signals);
  for (int sig : kEndingSignals)
    sigaddset(&guarded_signals, sig);
  for (int sig : kCrashSignals)
    sigaddset(&guarded_signals, sig);
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    sigaddset(&guarded_signals, sig);
#endif

  struct sigaction action = {};
  action.sa_handler = on_signal;
  action.sa_mask = guarded_signals;
  for (int sig = 1; sig < NSIG; ++sig) {
    // A signal ignored by whoever started us (nohup, a background job)
    // stays ignored.
    struct sigaction old;
    if (sigismember(&guarded_signals, sig) == 1 &&
        sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(sig, &action, nullptr);
  }
}

void guard(Undo what, const OutputPlace& place, const std::string& name,
           int fd, const FileKey& key) {
  SignalsHeld held;
  record = {what, place.dir, name.c_str(), fd, static_cast<dev_t>(key.volume),
            static_cast<ino_t>(key.index)};
  guarded = 1;
}

void unguard() { guarded = 0; }

static_assert(sizeof(sigset_t) <= sizeof(SignalsHeld), "room for the mask");

SignalsHeld::SignalsHeld() {
  sigprocmask(SIG_BLOCK, &guarded_signals, reinterpret_cast<sigset_t*>(saved_));
}

SignalsHeld::~SignalsHeld() {
  sigprocmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr);
}
