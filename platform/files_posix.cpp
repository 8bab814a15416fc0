#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>

#include "files.h"
#include "same_input.h"

namespace {

// ---------------------------------------------------------------------------
// What a signal must clean up, and the handlers that do it.

// The output being written, as the signal handlers see it. A process
// writes one output at a time, so one record does. The strings it points
// to belong to the OutputFile and stay put while it is armed.
enum Guard : int {
  kUnguarded,  // nothing of ours to clean up
  kUnnamed,    // a new file without a name: the kernel drops it
  kNamed,      // a new file under the name in `path`: remove it
  kInPlace,    // the output itself, half-written: empty it, then remove it
};
struct Guarded {
  const char* path;
  int fd;
  dev_t device;
  ino_t inode;
};
Guarded guarded;
volatile sig_atomic_t guard = kUnguarded;

// Every signal whose default action ends the process and that can be
// caught; SIGXFSZ is left out, as it is made a write error.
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
sigset_t ending_signals;  // those and the real-time ones: install_handlers()
const int kWrite = O_WRONLY | O_CLOEXEC | O_NOCTTY;

// Async-signal-safe: lstat and unlink only. lstat looks at the path itself,
// so a symbolic link that leads to our file is not our file.
bool remove_if_ours(const char* path, dev_t device, ino_t inode) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_dev == device && st.st_ino == inode && unlink(path) == 0;
}

// Async-signal-safe, as the handlers call it.
void clean_up() {
  switch (guard) {
    case kNamed:
      remove_if_ours(guarded.path, guarded.device, guarded.inode);
      break;
    case kInPlace:
      // Never a cut-off beginning: emptied first, so that no other hard
      // link keeps one, then removed where it can be.
      (void)ftruncate(guarded.fd, 0);
      remove_if_ours(guarded.path, guarded.device, guarded.inode);
      break;
    default:
      break;
  }
  guard = kUnguarded;
}

extern "C" void on_ending_signal(int sig) {
  clean_up();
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

  sigemptyset(&ending_signals);
  for (int sig : kEndingSignals)
    sigaddset(&ending_signals, sig);
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    sigaddset(&ending_signals, sig);
#endif

  struct sigaction action = {};
  action.sa_handler = on_ending_signal;
  action.sa_mask = ending_signals;
  for (int sig = 1; sig < NSIG; ++sig) {
    // A signal ignored by whoever started us (nohup, a background job)
    // stays ignored.
    struct sigaction old;
    if (sigismember(&ending_signals, sig) == 1 &&
        sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(sig, &action, nullptr);
  }
}

// Holds off the signals while the record and the files disagree.
class Blocked {
 public:
  Blocked() { sigprocmask(SIG_BLOCK, &ending_signals, &old_); }
  ~Blocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

void arm(Guard kind, const std::string& path, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    st = {};
  guarded = {path.c_str(), fd, st.st_dev, st.st_ino};
  guard = kind;
}

// ---------------------------------------------------------------------------
// Paths.

std::string folder_of(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path of the very file open on fd: path itself when it names that
// file, else path with every symbolic link resolved; "" when it no longer
// leads to the file.
std::string resolved_path(const char* path, int fd) {
  struct stat named, open;
  if (fstat(fd, &open) != 0)
    return std::string();
  if (lstat(path, &named) == 0 && S_ISREG(named.st_mode) &&
      same_file(named, open))
    return path;  // also where the whole path is too long for realpath
  char* real = realpath(path, nullptr);
  if (!real)
    return std::string();
  std::string resolved(real);
  free(real);
  if (lstat(resolved.c_str(), &named) != 0 || !same_file(named, open))
    return std::string();
  return resolved;
}

// Where a symbolic link that leads nowhere makes its file: the link's
// target, read relative to the link's folder. "" where the kernel would not
// follow the link (another user's link in a sticky folder that all may
// write), or where the target is there after all, a link itself perhaps.
std::string dangling_target(const std::string& link, const struct stat& st) {
  std::string folder = folder_of(link);
  struct stat dir, there;
  if (stat(folder.c_str(), &dir) != 0)
    return std::string();
  uid_t me = geteuid();
  if ((dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH) && st.st_uid != me &&
      st.st_uid != dir.st_uid)
    return std::string();
  std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
  ssize_t n = readlink(link.c_str(), &target[0], target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
    return std::string();
  target.resize(static_cast<std::size_t>(n));
  if (target[0] != '/')
    target = folder + "/" + target;
  if (lstat(target.c_str(), &there) == 0)
    return std::string();
  return target;
}

// A rename can't put a new file in the output's place: the folder is another
// file system (a file mounted on its own), or it is sticky and neither the
// file nor the folder is ours. A folder we can't write shows when the new
// file can't be made in it.
bool cannot_rename_over(const std::string& final_path, const struct stat& out) {
  struct stat folder;
  if (stat(folder_of(final_path).c_str(), &folder) != 0 ||
      folder.st_dev != out.st_dev)
    return true;
  uid_t me = geteuid();
  return (folder.st_mode & S_ISVTX) && me != 0 && me != out.st_uid &&
         me != folder.st_uid;
}

// A file with no name yet, in folder (Linux: O_TMPFILE), for as long as the
// system can later give it one; -1 where it can't.
int open_unnamed(const std::string& folder) {
#ifdef O_TMPFILE
  struct stat proc;
  if (stat("/proc/self/fd", &proc) != 0) {
    errno = EOPNOTSUPP;  // without it, linkat can't name the file
    return -1;
  }
  return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#else
  (void)folder;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

bool is_unsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Gives the file open on fd, which has no name yet, the name given.
bool link_unnamed(int fd, const std::string& name) {
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(),
                AT_SYMLINK_FOLLOW) == 0;
}

// The first of NAME.partial, NAME.partial-2, ... beside final_path that
// take(name) can make, which fails with EEXIST for a name that is taken.
// Returns the name, or "" with errno set.
template <typename Take>
std::string first_free_partial(const std::string& final_path, Take take) {
  for (int n = 1; n <= 100; ++n) {
    std::string name = final_path + OutputFile::kPartialSuffix;
    if (n > 1)
      name += "-" + std::to_string(n);
    if (take(name))
      return name;
    if (errno != EEXIST)
      return std::string();
  }
  return std::string();
}

// What the old output had that the new one keeps: owner and group where
// we may set them (first, as a change of owner clears set-user-ID), then
// the permission bits.
void take_over_attributes(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0)
    (void)fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  (void)fchmod(fd, old.st_mode & 07777);
}

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// Closes fd; keeps errno of a failure.
bool close_fd(int* fd) {
  int status = ::close(*fd);
  *fd = -1;
  return status == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Standard output.

bool is_standard_output(const char* path) {
  struct stat console, named;
  return fstat(STDOUT_FILENO, &console) == 0 && S_ISREG(console.st_mode) &&
         stat(path, &named) == 0 && same_file(console, named);
}

// ---------------------------------------------------------------------------
// The input.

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
  if (fd < 0 && names_standard_input(path))
    fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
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

// ---------------------------------------------------------------------------
// The output.

struct OutputSteps {
  // No file at path yet: a new one in its folder, named when complete.
  static bool open_new(OutputFile& out) {
    if (out.path_.empty()) {
      errno = ENOENT;
      return false;
    }
    if (out.path_.back() == '/') {
      errno = EISDIR;
      return false;
    }
    if (!open_partial(out, folder_of(out.path_), out.path_))
      return false;
    out.way_ = OutputFile::Way::kCreate;
    return true;
  }

  // A new file in folder, to take final_path's place.
  static bool open_partial(OutputFile& out, const std::string& folder,
                           const std::string& final_path) {
    Blocked blocked;
    int fd = open_unnamed(folder);
    if (fd >= 0) {
      out.fd_ = fd;
      arm(kUnnamed, out.path_, fd);
      return true;
    }
    if (!is_unsupported(errno))
      return false;
    out.temp_ = first_free_partial(final_path, [&fd](const std::string& name) {
      fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC |
                                    O_NOFOLLOW | O_NOCTTY, 0666);
      return fd >= 0;
    });
    if (out.temp_.empty())
      return false;
    out.fd_ = fd;
    arm(kNamed, out.temp_, fd);
    return true;
  }

  // The file open on fd is rewritten where it is: guarded, then emptied.
  static bool open_in_place(OutputFile& out, int fd) {
    Blocked blocked;
    out.way_ = OutputFile::Way::kInPlace;
    out.fd_ = fd;
    arm(kInPlace, out.path_, fd);
    if (ftruncate(fd, 0) == 0)
      return true;
    guard = kUnguarded;  // nothing was changed: it stays as it was
    out.fd_ = -1;
    out.way_ = OutputFile::Way::kNone;
    return false;
  }

  // The regular file open on fd, to be replaced by a new one beside it; in
  // place where that can't be done, unless it may be the input.
  static OpenResult open_replacing(OutputFile& out, int fd,
                                   const struct stat& old, bool may_be_input) {
    std::string final_path = resolved_path(out.path_.c_str(), fd);
    if (final_path.empty() || cannot_rename_over(final_path, old))
      return in_place_unless_input(out, fd, may_be_input);
    std::string given;
    given.swap(out.path_);
    out.path_ = final_path;  // before it is guarded: the guard points into it
    if (open_partial(out, folder_of(final_path), final_path)) {
      out.way_ = OutputFile::Way::kReplace;
      out.target_fd_ = fd;
      return OpenResult::kOpened;
    }
    out.path_.swap(given);
    if (errno == EACCES || errno == EPERM || errno == EROFS ||
        errno == ENAMETOOLONG)
      return in_place_unless_input(out, fd, may_be_input);
    return OpenResult::kFailed;
  }

  // Written in place, the output is emptied before the input is read: an
  // output that may be the input, by a route no device number shows, is
  // refused rather than emptied. (Replaced by a rename, it is read whole
  // first.)
  static OpenResult in_place_unless_input(OutputFile& out, int fd,
                                          bool may_be_input) {
    if (may_be_input)
      return OpenResult::kIsInput;
    return open_in_place(out, fd) ? OpenResult::kOpened : OpenResult::kFailed;
  }

  // Puts the complete new file in the output's place, with the signals held
  // off throughout. On a failure it is still guarded, and discard() leaves
  // the output as it was.
  static bool put_in_place(OutputFile& out) {
    Blocked blocked;
    if (out.way_ == OutputFile::Way::kCreate)
      return put_new(out);
    return put_replacing(out);
  }

  // A new output takes its name by a link, which fails rather than replace
  // a file that another program put there meanwhile.
  static bool put_new(OutputFile& out) {
    if (guard == kUnnamed) {
      if (!link_unnamed(out.fd_, out.path_))
        return false;
      arm(kNamed, out.path_, out.fd_);  // if the close fails, it goes
      if (!close_fd(&out.fd_))
        return false;
      guard = kUnguarded;
      return true;
    }
    if (!close_fd(&out.fd_))
      return false;
    if (link(out.temp_.c_str(), out.path_.c_str()) != 0) {
      // A file system without hard links can still rename.
      if (errno == EEXIST || rename(out.temp_.c_str(), out.path_.c_str()) != 0)
        return false;
    } else {
      clean_up();  // the temporary name
    }
    guard = kUnguarded;
    return true;
  }

  static bool put_replacing(OutputFile& out) {
    // Now, after the last write, which would clear set-user-ID.
    struct stat old;
    if (fstat(out.target_fd_, &old) == 0)
      take_over_attributes(out.fd_, old);
    if (guard == kUnnamed) {
      int fd = out.fd_;
      out.temp_ = first_free_partial(out.path_, [fd](const std::string& name) {
        return link_unnamed(fd, name);
      });
      if (out.temp_.empty())
        return copy_into_target(out, out.fd_);
      arm(kNamed, out.temp_, out.fd_);
    }
    if (!close_fd(&out.fd_))
      return false;
    // The path must still name the file that was opened: a file that took
    // its place meanwhile is not ours to replace.
    struct stat now;
    if (lstat(out.path_.c_str(), &now) != 0 || !same_file(now, old)) {
      errno = EEXIST;
      return false;
    }
    if (rename(out.temp_.c_str(), out.path_.c_str()) == 0) {
      guard = kUnguarded;
      return true;
    }
    // Refused for the place, not for the data: a mount point, a folder
    // that changed. Anything else fails the run.
    if (errno != EBUSY && errno != EXDEV && errno != EPERM && errno != EACCES)
      return false;
    int from = ::open(out.temp_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (from < 0)
      return false;
    bool copied = copy_into_target(out, from);
    ::close(from);
    return copied;
  }

  // The new file can't take the old one's place (a mount point, a rename
  // refused): its bytes are copied over the old file instead. If that
  // fails, the old file is removed or emptied, as a run in place leaves it.
  static bool copy_into_target(OutputFile& out, int from) {
    int target = out.target_fd_;
    bool ok = ftruncate(target, 0) == 0 && copy_all(from, target);
    // A close reports what a file system could not store; this one leaves
    // target open for the clean-up below.
    int flushed = ok ? dup(target) : -1;
    ok = ok && flushed >= 0 && ::close(flushed) == 0;
    clean_up();  // the new file, named or not
    if (out.fd_ >= 0)
      close_fd(&out.fd_);
    if (!ok)
      arm(kInPlace, out.path_, target);
    return ok;
  }

  static bool copy_all(int from, int to) {
    static char buf[64 * 1024];
    for (off_t at = 0;;) {
      ssize_t got = pread(from, buf, sizeof buf, at);
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        return got == 0;
      if (!write_all(to, buf, static_cast<std::size_t>(got)))
        return false;
      at += got;
    }
  }
};

OutputFile::~OutputFile() {
  if (way_ != Way::kNone)
    discard();
}

OpenResult OutputFile::open(const char* path, const InputFile& input,
                            OutputMode) {
  assert(way_ == Way::kNone && guard == kUnguarded);
  install_handlers();
  path_ = path;

  // Opened as it is, if it is there: that may wait for a FIFO's reader, so
  // the signals stay live meanwhile, and it is not emptied, since it may be
  // the input.
  int fd = ::open(path, kWrite);
  if (fd < 0 && errno == ENOENT) {
    struct stat st;
    // A symbolic link that leads nowhere: its file is made new where the
    // link leads; through the link, in place, where that can't be told.
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
      std::string target = dangling_target(path_, st);
      if (target.empty()) {
        fd = ::open(path, kWrite | O_CREAT, 0666);
        if (fd >= 0 && OutputSteps::open_in_place(*this, fd))
          return OpenResult::kOpened;
        if (fd >= 0)
          ::close(fd);
        return OpenResult::kFailed;
      }
      path_ = target;
    }
    return OutputSteps::open_new(*this) ? OpenResult::kOpened
                                        : OpenResult::kFailed;
  }
  if (fd < 0)
    return OpenResult::kFailed;

  struct stat out;
  if (fstat(fd, &out) != 0) {
    ::close(fd);
    return OpenResult::kFailed;
  }
  switch (output_overlap(input.fd_, fd)) {
    case Overlap::kApart:
      break;
    case Overlap::kInput:
    case Overlap::kUnknown:  // a check that can't be completed refuses
      ::close(fd);
      return OpenResult::kIsInput;
  }
  if (!S_ISREG(out.st_mode)) {
    way_ = Way::kAsIs;
    fd_ = fd;
    return OpenResult::kOpened;
  }
  OpenResult result = OutputSteps::open_replacing(
      *this, fd, out, may_be_overlaid_input(input.fd_, fd));
  if (result != OpenResult::kOpened)
    ::close(fd);
  return result;
}

bool OutputFile::write(const void* data, std::size_t n) {
  return write_all(fd_, static_cast<const char*>(data), n);
}

bool OutputFile::close() {
  bool ok;
  switch (way_) {
    case Way::kReplace:
    case Way::kCreate:
      ok = OutputSteps::put_in_place(*this);
      break;
    default: {
      Blocked blocked;  // a signal now finds the output either open or done
      // A second descriptor keeps the file, and its inode number, ours
      // until a failed close has been dealt with: freed, the number could
      // be given to a new file at the same path, which discard() would
      // then remove.
      int pin = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
      ok = close_fd(&fd_);
      fd_ = pin;
      if (ok) {
        guard = kUnguarded;
        if (pin >= 0)
          close_fd(&fd_);
      } else if (guard == kInPlace) {
        guarded.fd = pin;
      }
    }
  }
  if (!ok) {
    discard();
    return false;
  }
  if (target_fd_ >= 0)
    close_fd(&target_fd_);
  way_ = Way::kNone;
  return true;
}

void OutputFile::discard() {
  Blocked blocked;
  // Decided while the files are still open, so that no other file can
  // have taken the place of ours under the same inode number.
  clean_up();
  if (fd_ >= 0)
    close_fd(&fd_);
  if (target_fd_ >= 0)
    close_fd(&target_fd_);
  way_ = Way::kNone;
}
