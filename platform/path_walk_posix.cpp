// The walk of a path: a name at a time, every link looked at before it is
// followed, to the folder of the last name of its chain of links, or to
// one of the run's own descriptors that the path names.
#include "path_walk.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <string>

#include "file_key.h"

namespace path_walk {
namespace {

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
  // One more link to follow: stopped past as many as the kernel follows.
  bool count_link() {
    if (links == kMaxLinks)
      return stop(Error::words(kTooManyLinks));
    ++links;
    return true;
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
  if (!walk->count_link())
    return false;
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

// Whether the folder open on dir is of /proc, as its file system says.
bool in_proc(int dir) {
#ifdef __linux__
  const long kProcMagic = 0x9fa0;
  struct statfs fs;
  return fstatfs(dir, &fs) == 0 && static_cast<long>(fs.f_type) == kProcMagic;
#else
  (void)dir;
  return false;
#endif
}

// A link of /proc on the way to a folder, opened as the kernel follows it,
// counted as any link: its words may lead elsewhere (another mount
// namespace's root shows "/", a folder hidden by a mount since shows the
// name that now leads to another).
int open_through_proc(int dir, const std::string& leaf, Walk* walk) {
  if (!walk->count_link())
    return -1;
  int next = openat(dir, leaf.c_str(), kFolder);
  if (next < 0)
    walk->stop(Error::last());
  return next;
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
    } else if (in_proc(at)) {
      next = open_through_proc(at, name, walk);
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

// The last link of /proc that a walk followed by its words, kept open, so
// that where the words lead nowhere, can't be walked, or lead to another
// file than the kernel's (a name "x (deleted)", or a link made since by
// whoever may write there, even a loop), the kernel's own way can be
// taken. A link of /proc names a file open there, never a link: one that
// its words lead on to went astray.
struct ProcLink {
  int dir = -1;
  std::string name;

  void note(int folder, const std::string& leaf) {
    if (!in_proc(folder))
      return;
    forget();
    if ((dir = fcntl(folder, F_DUPFD_CLOEXEC, 0)) >= 0)
      name = leaf;
  }
  void forget() {
    close_folder(dir);
    dir = -1;
  }
  // Where the kernel's way leads to a file that the words did not find:
  // at gets it, and the folder, and why the words were not walked.
  bool take(Location* at, const Error& words = Error()) {
    struct stat st;
    if (dir < 0 || fstatat(dir, name.c_str(), &st, 0) != 0 ||
        (at->exists && same_file(st, at->st)))
      return false;
    at->st = st;
    at->exists = true;
    at->through_proc = true;
    at->dir = dir;
    at->name = name;
    at->error = words;
    dir = -1;
    return true;
  }
};

}  // namespace

// Each link's target is read relative to the folder it is in, so no path
// grows past PATH_MAX on the way.
bool locate(const char* path, Location* location) {
  Location& at = *location;
  at = Location();
  Walk walk;
  if (*path == '\0') {
    at.error = Error::system(ENOENT);
    return false;
  }
  std::string next = path, folder, leaf;
  int dir = AT_FDCWD;
  ProcLink proc;
  for (;;) {
    split(next, &folder, &leaf);
    if (leaf.empty() || leaf == "." || leaf == "..") {
      // No file can be made there: say what is there instead.
      struct stat st;
      if (fstatat(dir, next.c_str(), &st, 0) == 0)
        walk.stop(Error::system(S_ISDIR(st.st_mode) ? EISDIR : ENOTDIR));
      else
        walk.stop(Error::last());
      break;
    }
    int inner = open_folder(dir, folder, &walk);
    close_folder(dir);
    if ((dir = inner) < 0)
      break;
    if ((at.own = own_descriptor_in(dir, leaf)) >= 0)
      break;
    if (fstatat(dir, leaf.c_str(), &at.st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        walk.stop(Error::last());
        break;
      }
      at.exists = false;
      at.st = {};
    } else if (!S_ISLNK(at.st.st_mode)) {
      at.exists = true;
    } else if (follow(dir, leaf, at.st, &walk, &next)) {
      proc.note(dir, leaf);
      continue;
    } else {
      break;
    }
    if (proc.take(&at)) {
      close_folder(dir);
      return true;
    }
    proc.forget();
    at.dir = dir;
    at.name = leaf;
    return true;
  }
  close_folder(dir);
  if (at.own < 0 && proc.take(&at, walk.error))
    return true;
  proc.forget();
  at.error = walk.error;
  return at.own >= 0;
}

bool identify(const Location& location, struct stat* st) {
  if (location.own >= 0)
    return fstat(location.own, st) == 0;
  *st = location.st;
  return location.exists;
}

void release(Location* location) {
  close_folder(location->dir);
  *location = Location();
}

}  // namespace path_walk
