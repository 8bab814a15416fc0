#include "output_steps.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "own_descriptor.h"
#include "storage.h"

namespace output_steps {
namespace {

const int kWrite = O_WRONLY | O_CLOEXEC | O_NOCTTY;
#ifdef O_PATH
const int kFolder = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
const int kFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
const int kMaxLinks = 40;  // as the kernel follows, then ELOOP

FileKey key(const struct stat& st) {
  return {static_cast<unsigned long long>(st.st_dev),
          static_cast<unsigned long long>(st.st_ino)};
}

bool same(const FileKey& a, const FileKey& b) {
  return a.volume == b.volume && a.index == b.index;
}

// "a/b/c" is "a/b" and "c"; "c" is "." and "c"; "/c" is "/" and "c".
void split(const std::string& path, std::string* folder, std::string* leaf) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    *folder = ".";
    *leaf = path;
  } else {
    *folder = slash == 0 ? "/" : path.substr(0, slash);
    *leaf = path.substr(slash + 1);
  }
}

const char kStickyLink[] = "a link in a sticky folder that another user owns";
const char kTooManyLinks[] = "too many levels of symbolic links";
const char kIsInputFile[] = "it is the input file";

// No link of another user in a sticky folder that all may write is
// followed, whatever it leads to: that user could point it anywhere. The
// kernel has the same rule (protected_symlinks), but only where it is on.
bool may_follow(int dir, const struct stat& link) {
  struct stat folder;
  if (fstat(dir, &folder) != 0)
    return false;
  return !(folder.st_mode & S_ISVTX) || !(folder.st_mode & S_IWOTH) ||
         link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

// The target of the link leaf in dir, whose stat is st, if it may be
// followed: no more than 40 links in all, and none of another user in a
// sticky folder. Otherwise *refusal says why, or errno does.
bool follow(int dir, const std::string& leaf, const struct stat& st,
            int* links, std::string* target, std::string* refusal) {
  if (*links == kMaxLinks) {
    *refusal = kTooManyLinks;
    return false;
  }
  ++*links;
  if (!may_follow(dir, st)) {
    *refusal = kStickyLink;
    return false;
  }
  target->assign(static_cast<std::size_t>(st.st_size) + 1, '\0');
  ssize_t n = readlinkat(dir, leaf.c_str(), &(*target)[0], target->size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target->size()) {
    if (n >= 0)
      errno = ENOENT;  // emptied or grown meanwhile
    return false;
  }
  target->resize(static_cast<std::size_t>(n));
  return true;
}

void close_keeping_errno(int fd) {
  if (fd >= 0 && fd != AT_FDCWD) {
    int error = errno;
    ::close(fd);
    errno = error;
  }
}

// The folder path names, relative to dir, opened a name at a time, so that
// every link on the way is looked at before it is followed: a link of
// another user in a sticky folder could lead the folder anywhere. The root
// is never opened alone but named with the first name under it ("/tmp"):
// an emulator may show a root of its own for "/", and the real one's
// names beneath it.
int open_folder(int dir, const std::string& path, int* links,
                std::string* refusal) {
  if (path.size() >= PATH_MAX) {  // as the system would open it
    errno = ENAMETOOLONG;
    return -1;
  }
  const int kRoot = AT_FDCWD;  // at the root: names are given whole
  int at = path[0] == '/' ? kRoot : openat(dir, ".", kFolder);
  std::string rest = path;  // the names still to go
  while (at >= 0 || at == kRoot) {
    std::string::size_type start = rest.find_first_not_of('/');
    if (start == std::string::npos)
      return at == kRoot ? openat(kRoot, "/", kFolder) : at;
    std::string::size_type end = rest.find('/', start);
    std::string name = rest.substr(start, end - start);
    rest.erase(0, end == std::string::npos ? rest.size() : end);
    if (at == kRoot)
      name.insert(0, 1, '/');
    struct stat st;
    int next = -1;
    std::string target;
    if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // errno says why
    } else if (!S_ISLNK(st.st_mode)) {
      next = openat(at, name.c_str(), kFolder | O_NOFOLLOW);
    } else if (follow(at, name, st, links, &target, refusal)) {
      target += '/';
      rest.insert(0, target);
      if (target[0] != '/')
        continue;  // from the link's own folder
      next = kRoot;
    }
    close_keeping_errno(at);
    at = next;
  }
  return -1;
}

// Where path leads: the folder of the last name of its chain of symbolic
// links, open, and that name. Each link's target is read relative to the
// folder it is in, so no path grows past PATH_MAX on the way. A link that
// is not followed sets *refusal.
bool locate(const char* path, OutputPlace* place, std::string* refusal) {
  std::string next = path, folder, leaf;
  int dir = AT_FDCWD;
  for (int links = 0;;) {
    split(next, &folder, &leaf);
    if (leaf.empty() || leaf == "." || leaf == "..") {
      // No file can be made there: say what is there instead.
      struct stat st;
      if (fstatat(dir, next.c_str(), &st, 0) == 0)
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENOTDIR;
      break;
    }
    int inner = open_folder(dir, folder, &links, refusal);
    close_keeping_errno(dir);
    dir = inner;
    if (dir < 0)
      return false;
    struct stat st;
    if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT)
        break;
      place->exists = false;
    } else if (!S_ISLNK(st.st_mode)) {
      place->exists = true;
      place->key = key(st);
    } else {
      if (!follow(dir, leaf, st, &links, &next, refusal))
        break;
      continue;
    }
    place->dir = dir;
    place->name = leaf;
    return true;
  }
  close_keeping_errno(dir);
  return false;
}

bool refused(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// The file where path leads, opened as it is there: that may wait for a
// FIFO's reader, and it is not emptied, since it may be the input. kNew
// where nothing is there; another run may replace the file meanwhile, so
// the one opened is the one looked at.
Found open_located(const char* path, OutputPlace* place, int* fd,
                   std::string* refusal) {
  const int kTries = 100;
  for (int i = 0; i < kTries; ++i) {
    if (!locate(path, place, refusal))
      return Found::kFailed;
    if (!place->exists)
      return Found::kNew;
    *fd = openat(place->dir, place->name.c_str(), kWrite | O_NOFOLLOW);
    if (*fd >= 0) {
      place->key = key_of(*fd);
      return Found::kRegular;
    }
    // Gone, or a link, since it was looked at: look again.
    if (errno != ENOENT && errno != ELOOP)
      break;
    release(place);
  }
  int error = errno;
  release(place);
  errno = error;
  return Found::kFailed;
}

// Not the input: the run's own descriptor or a device is written as it is,
// so its whole disk layout counts; a regular file is replaced by a new
// one, which no route can make the input, unless it is the very file.
Found check_found(const InputFile& input, int fd, bool as_is,
                  std::string* refusal) {
  struct stat in, out;
  if (fstat(fd, &out) != 0)
    return Found::kFailed;
  if (as_is || !S_ISREG(out.st_mode)) {
    OverlapAnswer answer = output_overlap(input.descriptor(), fd);
    switch (answer.overlap) {
      case Overlap::kApart:
        return Found::kAsIs;
      case Overlap::kInput:
        *refusal = kIsInputFile;
        return Found::kIsInput;
      case Overlap::kUnknown:
        *refusal = "can't tell whether it is the input file: " + answer.why;
        return Found::kIsInput;
    }
  }
  if (fstat(input.descriptor(), &in) != 0)
    return Found::kFailed;
  if (same_file(in, out)) {
    *refusal = kIsInputFile;
    return Found::kIsInput;
  }
  return Found::kRegular;
}

}  // namespace

Found find(const char* path, const InputFile& input, OutputMode,
           OutputPlace* place, int* fd, bool* may_be_input,
           std::string* refusal) {
  *fd = own_descriptor_output(path);
  if (*fd == -1)
    return Found::kFailed;
  bool own = *fd >= 0;
  if (!own) {
    if (*path == '\0') {
      errno = ENOENT;
      return Found::kFailed;
    }
    Found found = open_located(path, place, fd, refusal);
    if (found != Found::kRegular)
      return found;
  }
  Found found = check_found(input, *fd, own, refusal);
  if (found == Found::kRegular) {
    OverlapAnswer overlaid = may_be_overlaid_input(input.descriptor(), *fd);
    *may_be_input = overlaid.overlap != Overlap::kApart;
    if (*may_be_input)
      *refusal = overlaid.why;
  }
  if (found == Found::kRegular || found == Found::kAsIs)
    return found;
  int error = errno;
  release(place);
  close_fd(fd);
  errno = error;
  return found;
}

Overlap check_in_place(const InputFile& input, int fd, std::string* why) {
  OverlapAnswer answer = output_overlap(input.descriptor(), fd);
  *why = answer.why;
  return answer.overlap;
}

Made make_unnamed(const OutputPlace& place, OutputMode, int* fd) {
#ifdef O_TMPFILE
  // Without /proc, linkat can't give it a name later.
  if (access("/proc/self/fd", X_OK) == 0) {
    *fd = openat(place.dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (*fd >= 0)
      return Made::kMade;
    if (refused(errno))
      return Made::kRefused;
  }
#else
  (void)place;
  (void)fd;
#endif
  return Made::kFailed;  // none here: a named one, then
}

Made make_named(const OutputPlace& place, const std::string& name,
                OutputMode, int* fd) {
  *fd = openat(place.dir, name.c_str(),
               O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
               0600);
  if (*fd >= 0)
    return Made::kMade;
  if (errno == EEXIST)
    return Made::kTaken;
  return refused(errno) ? Made::kRefused : Made::kFailed;
}

Made name_unnamed(int fd, const OutputPlace& place, const std::string& name) {
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, proc.c_str(), place.dir, name.c_str(),
             AT_SYMLINK_FOLLOW) == 0)
    return Made::kMade;
  return errno == EEXIST ? Made::kTaken : Made::kFailed;
}

FileKey key_of(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? key(st) : FileKey();
}

int open_again(const OutputPlace&, OutputMode) {
  errno = EBADF;  // find() keeps it open here
  return -1;
}

namespace {

// A file system that keeps no modes may refuse the change yet show the
// mode asked for.
bool set_mode(int fd, mode_t mode) {
  struct stat st;
  return fchmod(fd, mode) == 0 ||
         (fstat(fd, &st) == 0 && (st.st_mode & 07777) == mode);
}

}  // namespace

bool take_over_attributes(int fd, int old_fd, const OutputPlace&) {
  struct stat old;
  if (old_fd < 0) {
    // A new output gets the mode any new file gets.
    mode_t mask = umask(0);
    umask(mask);
    return set_mode(fd, 0666 & ~mask);
  }
  if (fstat(old_fd, &old) != 0)
    return false;
  // Owner and group first, as a change of owner clears set-ID bits; those
  // pass on only where both were kept, as cp -p has it.
  if (fchown(fd, old.st_uid, old.st_gid) != 0)
    (void)fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  mode_t mode = old.st_mode & 07777;
  struct stat now;
  if (fstat(fd, &now) != 0 || now.st_uid != old.st_uid || now.st_gid != old.st_gid)
    mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
  return set_mode(fd, mode);
}

bool sync_data(int fd) {
  for (;;) {
    if (fdatasync(fd) == 0)
      return true;
    if (errno != EINTR)
      return errno == EINVAL || errno == EROFS;  // a file that can't be synced
  }
}

bool write_all(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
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

bool close_fd(int* fd) {
  int status = ::close(*fd);
  *fd = -1;
  return status == 0;
}

int duplicate(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

Put replace(const OutputPlace& place, const std::string& name) {
  if (renameat(place.dir, name.c_str(), place.dir, place.name.c_str()) == 0)
    return Put::kDone;
  // Refused for the place, not for the data: a mount point, a sticky
  // folder. Anything else fails the run.
  if (errno == EBUSY || errno == EXDEV || errno == EPERM || errno == EACCES)
    return Put::kRefused;
  return Put::kFailed;
}

bool lock(int fd) {
  for (;;) {
#ifdef F_OFD_SETLKW
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLKW, &whole) == 0)
      return true;
    if (errno == EINVAL)  // no open file description locks here
#endif
      if (flock(fd, LOCK_EX) == 0)
        return true;
    if (errno != EINTR)
      return errno == ENOLCK || errno == EOPNOTSUPP;  // a file system without locks
  }
}

bool empty(int fd) { return ftruncate(fd, 0) == 0; }

Made make_private_temp(OutputMode, int* fd, std::string* where) {
  const char* folder = getenv("TMPDIR");
  if (!folder || !*folder)
    folder = "/tmp";
  *where = folder;
#ifdef O_TMPFILE
  *fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (*fd >= 0)
    return Made::kMade;
#endif
  // Named only for as long as it takes to unlink it, with the signals held.
  std::string name = std::string(folder) + "/.partial-XXXXXX";
  *fd = mkstemp(&name[0]);
  if (*fd < 0)
    return Made::kFailed;
  int error = 0;
  if (unlink(name.c_str()) != 0 || fcntl(*fd, F_SETFD, FD_CLOEXEC) != 0)
    error = errno;
  if (error != 0) {
    unlink(name.c_str());
    close_fd(fd);
    errno = error;
    return Made::kFailed;
  }
  return Made::kMade;
}

bool copy_fd(int from, int to) {
  static char buf[64 * 1024];
  if (lseek(from, 0, SEEK_SET) != 0 || lseek(to, 0, SEEK_SET) != 0)
    return false;
  for (;;) {
    ssize_t got = ::read(from, buf, sizeof buf);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return got == 0;
    if (!write_all(to, buf, static_cast<std::size_t>(got)))
      return false;
  }
}

int open_ours(const OutputPlace& place, const std::string& name,
              const FileKey& key) {
  int fd = openat(place.dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0 && !same(key_of(fd), key)) {
    ::close(fd);
    errno = ENOENT;  // another file has taken its name
    return -1;
  }
  return fd;
}

bool reserve(int fd, long long size) {
#ifdef FALLOC_FL_KEEP_SIZE
  for (;;) {
    if (size <= 0 || fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0)
      return true;
    if (errno != EINTR)
      return errno == EOPNOTSUPP || errno == ENOSYS;  // nothing to reserve with
  }
#else
  (void)fd;
  (void)size;
  return true;
#endif
}

long long size_of(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool set_size(int fd, long long size) {
  return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

void remove_if_ours(const OutputPlace& place, const std::string& name,
                    const FileKey& ours) {
  struct stat st;
  if (fstatat(place.dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode) && same(key(st), ours))
    unlinkat(place.dir, name.c_str(), 0);
}

std::string beside(const OutputPlace&, const std::string& leaf) { return leaf; }

unsigned long long random_seed() {
  unsigned long long seed = 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 25)
  if (getentropy(&seed, sizeof seed) == 0)
    return seed;
#endif
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<unsigned long long>(now.tv_nsec) ^
         (static_cast<unsigned long long>(now.tv_sec) << 20) ^
         (static_cast<unsigned long long>(getpid()) << 40);
}

void release(OutputPlace* place) {
  if (place->dir >= 0)
    ::close(place->dir);
  *place = OutputPlace();
}

}  // namespace output_steps
