#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>

#ifdef __linux__
#include <linux/loop.h>
#include <sys/ioctl.h>
#endif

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
const int kWrite = O_WRONLY | O_CLOEXEC | O_NOCTTY;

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

// True when the disk open on disk_fd is a loop device that shows file.
bool is_loop_of(int disk_fd, const struct stat& file) {
#ifdef __linux__
  struct loop_info64 info;
  return ioctl(disk_fd, LOOP_GET_STATUS64, &info) == 0 &&
         info.lo_device == file.st_dev && info.lo_inode == file.st_ino;
#else
  (void)disk_fd;
  (void)file;
  return false;
#endif
}

// Writing to the input would destroy it (a regular file, a disk, the file
// behind a disk) or feed it back to ourselves for ever (a FIFO or a pipe).
// A terminal or /dev/null may well be both.
bool is_input(int in_fd, const struct stat& in, int out_fd,
              const struct stat& out) {
  bool in_disk = S_ISBLK(in.st_mode), out_disk = S_ISBLK(out.st_mode);
  if (in_disk && out_disk)  // any node of the same disk
    return in.st_rdev == out.st_rdev;
  if (in_disk)
    return S_ISREG(out.st_mode) && is_loop_of(in_fd, out);
  if (out_disk)
    return S_ISREG(in.st_mode) && is_loop_of(out_fd, in);
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino &&
         (S_ISREG(in.st_mode) || S_ISFIFO(in.st_mode));
}

bool same_fifo(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && S_ISFIFO(sa.st_mode) &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void arm(const char* path, const struct stat& st) {
  guarded = {path, st.st_dev, st.st_ino};
  armed = 1;
}

// Makes path as a new file, guarded from the moment it is made, so that no
// signal leaves it behind, empty. A new file can't be the input. Returns
// its descriptor, or -1 (errno EEXIST when something is there already).
int create_guarded(const char* path) {
  Blocked blocked;
  int fd = ::open(path, kWrite | O_CREAT | O_EXCL, 0666);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0) {
    arm(path, st);
    return fd;
  }
  if (fd >= 0) {
    ::close(fd);
    errno = EIO;
  }
  return -1;
}

// Opens an output that exists. That may wait for a FIFO's reader, so the
// signals stay live meanwhile; and it is not emptied yet, since it may be
// the input. Returns -1 with errno ENOENT when it is gone again.
int open_existing(const char* path) {
  int fd = ::open(path, kWrite);
  struct stat st;
  // A symbolic link that leads nowhere: its file is made through it (and
  // a link is never removed, so there is nothing to guard).
  if (fd < 0 && errno == ENOENT && lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
    fd = ::open(path, kWrite | O_CREAT, 0666);
  return fd;
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0)
    ::close(fd_);
}

bool InputFile::open(const char* path, const char* output) {
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
  // Opening a FIFO waits for a writer, which never comes when the writer
  // is to be this very run.
  if (same_fifo(path, output))
    flags |= O_NONBLOCK;
  int fd = ::open(path, flags);
  if (fd < 0)
    return false;
  if (flags & O_NONBLOCK)  // only the opening was not to wait
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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

  int fd = -1;
  // Made anew, or opened as it is; a few rounds when another process keeps
  // removing and making it between the two.
  for (int round = 0; round < 8 && fd < 0; ++round) {
    if ((fd_ = create_guarded(path)) >= 0)
      return OpenResult::kOpened;
    if (errno != EEXIST)
      return OpenResult::kFailed;
    fd = open_existing(path);
    if (fd < 0 && errno != ENOENT)
      return OpenResult::kFailed;
  }
  if (fd < 0)
    return OpenResult::kFailed;

  Blocked blocked;
  struct stat in, out;
  if (fstat(fd, &out) != 0 || fstat(input.fd_, &in) != 0) {
    ::close(fd);
    return OpenResult::kFailed;
  }
  if (is_input(input.fd_, in, fd, out)) {
    ::close(fd);
    return OpenResult::kIsInput;
  }
  fd_ = fd;
  arm(path, out);  // before it is emptied: from here on it is incomplete
  if (S_ISREG(out.st_mode) && ftruncate(fd, 0) != 0) {
    armed = 0;  // nothing was changed: it stays as it was
    ::close(fd);
    fd_ = -1;
    return OpenResult::kFailed;
  }
  return OpenResult::kOpened;
}

bool OutputFile::write(const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t put = ::write(fd_, p, n);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool OutputFile::close() {
  Blocked blocked;  // a signal now finds the output either open or done
  // A second descriptor keeps the file, and its inode number, ours until
  // a failed close has been dealt with: freed, the number could be given
  // to a new file at the same path, which discard() would then remove.
  int pin = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  int status = ::close(fd_);
  fd_ = pin;
  if (status != 0)
    return false;  // still armed: the caller discards it
  if (pin >= 0)
    ::close(pin);
  fd_ = -1;
  armed = 0;
  return true;
}

void OutputFile::discard() {
  Blocked blocked;
  // Decided while the file is still open, for the same reason as in close().
  if (armed)
    remove_if_ours(guarded);
  armed = 0;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}
