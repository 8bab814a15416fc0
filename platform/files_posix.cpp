#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>

#include "files.h"

namespace {

// The output being written, as the signal handlers see it. A process
// writes one output at a time, so one record does.
struct Guarded {
  const char* path;
  dev_t device;
  ino_t inode;
};
Guarded guarded;
volatile sig_atomic_t armed = 0;

const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Async-signal-safe: lstat and unlink only. lstat looks at the path itself,
// so a symbolic link that leads to our file is not our file.
void remove_if_ours(const Guarded& g) {
  struct stat st;
  if (lstat(g.path, &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_dev == g.device && st.st_ino == g.inode)
    unlink(g.path);
}

extern "C" void on_interrupt(int sig) {
  if (armed) {
    armed = 0;
    remove_if_ours(guarded);
  }
  // End by the same signal, so that the shell and make see what happened.
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_handlers() {
  static bool installed = false;
  if (installed)
    return;
  installed = true;

  // A file-size limit is a write error like a full disk, not a crash.
  signal(SIGXFSZ, SIG_IGN);

  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  for (int sig : kInterrupts)
    sigaddset(&action.sa_mask, sig);
  for (int sig : kInterrupts) {
    // A signal ignored by whoever started us (nohup, a background job)
    // stays ignored.
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(sig, &action, nullptr);
  }
}

// Holds off the interrupts while the record and the file disagree.
class Blocked {
 public:
  Blocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kInterrupts)
      sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~Blocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// Writing to the input would destroy it (a regular file) or feed it back
// to ourselves for ever (a FIFO or a pipe).
bool is_input(const struct stat& in, const struct stat& out) {
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino &&
         (S_ISREG(in.st_mode) || S_ISFIFO(in.st_mode));
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0)
    ::close(fd_);
}

bool InputFile::open(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

std::ptrdiff_t InputFile::read(void* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0 || errno != EINTR)
      return got;
  }
}

OutputFile::~OutputFile() {
  if (fd_ >= 0 || armed)
    discard();
}

OpenResult OutputFile::open(const char* path, const InputFile& input,
                            OutputMode) {
  assert(fd_ < 0 && !armed);
  install_handlers();

  // Not emptied on opening: first make sure it is not the input.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0)
    return OpenResult::kFailed;

  Blocked blocked;
  struct stat in, out;
  if (fstat(fd, &out) != 0 || fstat(input.fd_, &in) != 0) {
    ::close(fd);
    return OpenResult::kFailed;
  }
  if (is_input(in, out)) {
    ::close(fd);
    return OpenResult::kIsInput;
  }
  if (S_ISREG(out.st_mode) && ftruncate(fd, 0) != 0) {
    ::close(fd);
    return OpenResult::kFailed;
  }
  fd_ = fd;
  guarded = {path, out.st_dev, out.st_ino};
  armed = 1;
  return OpenResult::kOpened;
}

bool OutputFile::write(const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t put = ::write(fd_, p, n);
    if (put < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool OutputFile::close() {
  int status = ::close(fd_);
  fd_ = -1;
  if (status != 0)
    return false;  // still armed: the caller discards it
  armed = 0;
  return true;
}

void OutputFile::discard() {
  Blocked blocked;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (armed)
    remove_if_ours(guarded);
  armed = 0;
}
