#include "output_steps.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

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
const int kRoot = AT_FDCWD;  // at the root: names are given whole

void close_folder(int dir) {
  if (dir >= 0)
    ::close(dir);
}

// ---------------------------------------------------------------------------
// The walk: a path followed a name at a time, every link looked at before
// it is followed, to the folder of the last name of its chain of links.

const char kStickyLink[] = "a link in a sticky folder that another user owns";
const char kTooManyLinks[] = "too many levels of symbolic links";

// Where a walk has got to: the links it has followed, and why it stopped.
struct Walk {
  int links = 0;
  Error error;
  bool stop(const Error& why) {
    error = why;
    return false;
  }
};

// No link of another user in a sticky folder that all may write is
// followed, whatever it leads to: that user could point it anywhere. The
// kernel has the same rule (protected_symlinks), but only where it is on.
bool may_follow(int dir, const struct stat& link) {
  struct stat folder;
  if ((dir == kRoot ? stat("/", &folder) : fstat(dir, &folder)) != 0)
    return false;
  return !(folder.st_mode & S_ISVTX) || !(folder.st_mode & S_IWOTH) ||
         link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

// The target of the link leaf in dir, whose stat is st, if it may be
// followed: no more than 40 links in all, and none of another user in a
// sticky folder. A link of /proc shows no size: the buffer grows to fit.
bool follow(int dir, const std::string& leaf, const struct stat& st,
            Walk* walk, std::string* target) {
  if (walk->links == kMaxLinks)
    return walk->stop(Error::words(kTooManyLinks));
  ++walk->links;
  if (!may_follow(dir, st))
    return walk->stop(Error::words(kStickyLink));
  for (std::size_t size = static_cast<std::size_t>(st.st_size) + 64;
       size <= 1 << 20; size *= 2) {
    target->assign(size, '\0');
    ssize_t n = readlinkat(dir, leaf.c_str(), &(*target)[0], size);
    if (n < 0)
      return walk->stop(Error::last());
    if (n == 0)
      return walk->stop(Error::system(ENOENT));  // emptied meanwhile
    if (static_cast<std::size_t>(n) < size) {
      target->resize(static_cast<std::size_t>(n));
      return true;
    }
  }
  return walk->stop(Error::system(ENAMETOOLONG));
}

// The folder path names, relative to dir, opened a name at a time. The
// root is never opened alone but named with the first name under it
// ("/tmp"): an emulator may show a root of its own for "/", and the real
// one's names beneath it.
int open_folder(int dir, const std::string& path, Walk* walk) {
  if (path.size() >= PATH_MAX) {  // as the system would open it
    walk->stop(Error::system(ENAMETOOLONG));
    return -1;
  }
  int at = path[0] == '/' ? kRoot : openat(dir, ".", kFolder);
  if (at == -1)
    walk->stop(Error::last());
  std::string rest = path;  // the names still to go
  while (at >= 0 || at == kRoot) {
    std::string::size_type start = rest.find_first_not_of('/');
    if (start == std::string::npos) {
      if (at == kRoot && (at = openat(kRoot, "/", kFolder)) < 0)
        walk->stop(Error::last());
      return at;
    }
    std::string::size_type end = rest.find('/', start);
    std::string name = rest.substr(start, end - start);
    rest.erase(0, end == std::string::npos ? rest.size() : end);
    if (at == kRoot)
      name.insert(0, 1, '/');
    struct stat st;
    int next = -1;
    std::string target;
    if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      walk->stop(Error::last());
    } else if (!S_ISLNK(st.st_mode)) {
      if ((next = openat(at, name.c_str(), kFolder | O_NOFOLLOW)) < 0)
        walk->stop(Error::last());
    } else if (follow(at, name, st, walk, &target)) {
      target += '/';
      rest.insert(0, target);
      if (target[0] != '/')
        continue;  // from the link's own folder
      next = kRoot;
    }
    close_folder(at);
    at = next;
  }
  return -1;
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

// N from "N", when that is all there is; -1 otherwise.
int number(const std::string& text) {
  if (text.empty() || text.size() > 7 ||
      text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  int n = std::stoi(text);
  return n <= 1 << 20 ? n : -1;
}

// Descriptor N of the run, where dir is the folder of the run's own
// descriptors (that of its one thread too), and leaf N leads to the very
// file open there; -1 otherwise.
int own_descriptor_in(int dir, const std::string& leaf) {
  int fd = number(leaf);
  struct stat folder, own, named, open;
  if (fd < 0 || fstat(dir, &folder) != 0)
    return -1;
  for (const char* fds : {"/proc/self/fd", "/proc/thread-self/fd"})
    if (stat(fds, &own) == 0 && same_file(folder, own))
      return fstatat(dir, leaf.c_str(), &named, 0) == 0 && fstat(fd, &open) == 0 &&
                     same_file(named, open)
                 ? fd
                 : -1;
  return -1;
}

// Where path leads: the folder of the last name of its chain of links,
// open, and that name; or the run's own descriptor that it names (*own),
// which is written as it is. Each link's target is read relative to the
// folder it is in, so no path grows past PATH_MAX on the way.
bool locate(const char* path, OutputPlace* place, int* own, Walk* walk) {
  *own = -1;
  if (*path == '\0')
    return walk->stop(Error::system(ENOENT));
  std::string next = path, folder, leaf;
  int dir = AT_FDCWD;
  for (;;) {
    split(next, &folder, &leaf);
    if (leaf.empty() || leaf == "." || leaf == "..") {
      // No file can be made there: say what is there instead.
      struct stat st;
      if (fstatat(dir, next.c_str(), &st, 0) == 0)
        walk->stop(Error::system(S_ISDIR(st.st_mode) ? EISDIR : ENOTDIR));
      else
        walk->stop(Error::last());
      break;
    }
    int inner = open_folder(dir, folder, walk);
    close_folder(dir);
    if ((dir = inner) < 0)
      return false;
    if ((*own = own_descriptor_in(dir, leaf)) >= 0)
      break;
    struct stat st;
    if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        walk->stop(Error::last());
        break;
      }
      place->exists = false;
    } else if (!S_ISLNK(st.st_mode)) {
      place->exists = true;
      place->key = key_of_stat(st);
    } else if (follow(dir, leaf, st, walk, &next)) {
      continue;
    } else {
      break;
    }
    place->dir = dir;
    place->name = leaf;
    return true;
  }
  close_folder(dir);
  return *own >= 0;
}

// ---------------------------------------------------------------------------
// What the walk found.

bool refused(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// The file where path leads, opened as it is there: that may wait for a
// FIFO's reader, and it is not emptied, since it may be the input. kNew
// where nothing is there; another run may replace the file meanwhile, so
// the one opened is the one looked at. One of the run's own descriptors
// is written where the caller opened it, appended if it opened it to
// append, as a program writes its standard output.
Found open_located(const char* path) {
  const int kTries = 100;
  Found found;
  for (int i = 0; i < kTries; ++i) {
    Walk walk;
    int own = -1;
    if (!locate(path, &found.place, &own, &walk)) {
      found.error = walk.error;
      return found;
    }
    if (own >= 0) {
      int flags = fcntl(own, F_GETFL);
      if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        found.error = Error::system(EBADF);
      else if ((found.fd = fcntl(own, F_DUPFD_CLOEXEC, 3)) < 0)
        found.error = Error::last();
      else
        found.what = Found::kAsIs;
      return found;
    }
    if (!found.place.exists) {
      found.what = Found::kNew;
      return found;
    }
    found.fd = openat(found.place.dir, found.place.name.c_str(), kWrite | O_NOFOLLOW);
    if (found.fd >= 0) {
      found.place.key = key_of(found.fd);
      found.what = Found::kRegular;
      return found;
    }
    found.error = Error::last();
    release(&found.place);
    // Gone, or a link, since it was looked at: look again.
    if (found.error.code() != ENOENT && found.error.code() != ELOOP)
      break;
  }
  return found;
}

// Not the input: the run's own descriptor or a device is written as it is,
// so its whole disk layout counts; a regular file is replaced by a new
// one, which no route can make the input, unless it is the very file.
void check_found(const InputFile& input, Found* found) {
  struct stat in, out;
  if (fstat(found->fd, &out) != 0 || fstat(input.descriptor(), &in) != 0) {
    found->error = Error::last();
    found->what = Found::kFailed;
    return;
  }
  if (found->what == Found::kAsIs || !S_ISREG(out.st_mode)) {
    found->judged = output_overlap(input.descriptor(), found->fd);
    found->what = found->judged.verdict == Verdict::kApart ? Found::kAsIs : Found::kRefused;
    return;
  }
  found->judged = Judgement::input_if(same_file(in, out));
  if (found->judged.verdict != Verdict::kApart) {
    found->what = Found::kRefused;
    return;
  }
  found->overlaid = may_be_overlaid_input(input.descriptor(), found->fd);
}

}  // namespace

Found find(const char* path, const InputFile& input, OutputMode) {
  Found found = open_located(path);
  if (found.what != Found::kRegular && found.what != Found::kAsIs)
    return found;
  check_found(input, &found);
  if (found.what != Found::kRegular && found.what != Found::kAsIs) {
    release(&found.place);
    close_fd(&found.fd);
  }
  return found;
}

int own_descriptor(const char* path) {
  OutputPlace place;
  Walk walk;
  int own = -1;
  locate(path, &place, &own, &walk);
  release(&place);
  return own;
}

Judgement check_in_place(const InputFile& input, int fd) {
  return output_overlap(input.descriptor(), fd);
}

// ---------------------------------------------------------------------------
// The new file, and putting it in place.

Step make_unnamed(const OutputPlace& place, OutputMode) {
#ifdef O_TMPFILE
  // Without /proc, linkat can't give it a name later.
  if (access("/proc/self/fd", X_OK) == 0) {
    int fd = openat(place.dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
      return Step::done(fd);
    if (refused(errno))
      return Step::failed(Error::last(), Step::kRefused);
  }
#else
  (void)place;
#endif
  return Step();  // none here: a named one, then
}

Step make_named(const OutputPlace& place, const std::string& name, OutputMode) {
  int fd = openat(place.dir, name.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd >= 0)
    return Step::done(fd);
  Error error = Error::last();
  return Step::failed(error, error.code() == EEXIST ? Step::kTaken
                             : refused(error.code()) ? Step::kRefused
                                                     : Step::kFailed);
}

Step name_unnamed(int fd, const OutputPlace& place, const std::string& name) {
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, proc.c_str(), place.dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return Step::done();
  Error error = Error::last();
  return Step::failed(error, error.code() == EEXIST ? Step::kTaken : Step::kFailed);
}

// Refused for the place, not for the data: a mount point, a sticky folder.
// Anything else fails the run.
Step replace(const OutputPlace& place, const std::string& name) {
  if (renameat(place.dir, name.c_str(), place.dir, place.name.c_str()) == 0)
    return Step::done();
  Error error = Error::last();
  int code = error.code();
  return Step::failed(error, code == EBUSY || code == EXDEV || code == EPERM ||
                                     code == EACCES
                                 ? Step::kRefused
                                 : Step::kFailed);
}

Step make_private_temp(const std::string& leaf, OutputMode) {
  const char* folder = getenv("TMPDIR");
  if (!folder || !*folder)
    folder = "/tmp";
  int fd = -1;
#ifdef O_TMPFILE
  if ((fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)) >= 0)
    return Step::done(fd);
#endif
  // Named only for as long as it takes to remove it, with the signals held.
  std::string name = std::string(folder) + "/" + leaf;
  fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) {
    Error error = Error::last();
    return Step::failed(error.about(folder), error.code() == EEXIST ? Step::kTaken : Step::kFailed);
  }
  if (unlink(name.c_str()) == 0)
    return Step::done(fd);
  Error error = Error::last().about(folder);
  ::close(fd);
  return Step::failed(error);
}

Step open_again(const OutputPlace&, OutputMode) {
  return Step::failed(Error::system(EBADF));  // find() keeps it open here
}

Step open_ours(const OutputPlace& place, const std::string& name, const FileKey& key) {
  int fd = openat(place.dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return Step::failed(Error::last());
  if (key_of(fd) == key)
    return Step::done(fd);
  ::close(fd);
  return Step::failed(Error::system(ENOENT));  // another file has taken its name
}

namespace {

// A file system that keeps no modes may refuse the change yet show the
// mode asked for.
Error set_mode(int fd, mode_t mode) {
  if (fchmod(fd, mode) == 0)
    return Error();
  Error error = Error::last();
  struct stat st;
  return fstat(fd, &st) == 0 && (st.st_mode & 07777) == mode ? Error() : error;
}

}  // namespace

Error take_over_attributes(int fd, int old_fd, const OutputPlace&) {
  struct stat old;
  if (old_fd < 0) {
    // A new output gets the mode any new file gets.
    mode_t mask = umask(0);
    umask(mask);
    return set_mode(fd, 0666 & ~mask);
  }
  if (fstat(old_fd, &old) != 0)
    return Error::last();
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

Error lock(int fd) {
  for (;;) {
#ifdef F_OFD_SETLKW
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLKW, &whole) == 0)
      return Error();
    if (errno == EINVAL)  // no open file description locks here
#endif
      if (flock(fd, LOCK_EX) == 0)
        return Error();
    if (errno == ENOLCK || errno == EOPNOTSUPP)  // a file system without locks
      return Error();
    if (errno != EINTR)
      return Error::last();
  }
}

Error reserve(int fd, long long size) {
#ifdef FALLOC_FL_KEEP_SIZE
  for (;;) {
    if (size <= 0 || fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0)
      return Error();
    if (errno == EOPNOTSUPP || errno == ENOSYS)  // nothing to reserve with
      return Error();
    if (errno != EINTR)
      return Error::last();
  }
#else
  (void)fd;
  (void)size;
  return Error();
#endif
}

void remove_if_ours(const OutputPlace& place, const std::string& name, const FileKey& ours) {
  struct stat st;
  if (fstatat(place.dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode) && key_of_stat(st) == ours)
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
  close_folder(place->dir);
  *place = OutputPlace();
}

}  // namespace output_steps
