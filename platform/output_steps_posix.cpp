#include "output_steps.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "path_walk.h"
#include "quote_name.h"
#include "storage.h"

namespace output_steps {
namespace {

const int kWrite = O_WRONLY | O_CLOEXEC | O_NOCTTY;

void close_folder(int dir) {
  if (dir >= 0)
    ::close(dir);
}

// ---------------------------------------------------------------------------
// What the walk of the output's path found (path_walk_posix.cpp).

bool refused(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// One of the run's own descriptors is written where the caller opened it,
// appended if it opened it to append, as a program writes its standard
// output; never one open for reading alone.
Found own_output(int own) {
  Found found;
  int flags = fcntl(own, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
    found.error = Error::system(EBADF);
  else if ((found.fd = fcntl(own, F_DUPFD_CLOEXEC, 3)) < 0)
    found.error = Error::last();
  else
    found.what = Found::kAsIs;
  found.standard_output = own == STDOUT_FILENO;
  return found;
}

bool standard_output_is(int fd) {
  struct stat console, st;
  return fstat(STDOUT_FILENO, &console) == 0 && !S_ISCHR(console.st_mode) &&
         fstat(fd, &st) == 0 && same_file(console, st);
}

// The place the walk found: its folder is the place's now.
OutputPlace place_of(path_walk::Location* at) {
  OutputPlace place;
  place.dir = at->dir;
  place.name = at->name;
  place.exists = at->exists;
  place.key = key_of_stat(at->st);
  at->dir = -1;
  return place;
}

// The file the walk found, identified first by what the walk saw there: a
// file that is the input is refused as such, even where writing it would
// be refused too. Then it is opened as it is there, which may wait for a
// FIFO's reader, and not emptied; a link of /proc through itself, to the
// pipe or device open there. A file open there that the link's words don't
// lead to (deleted, or hidden since) has no name a new file could take: it
// is refused as missing, or for what kept the walk from that name, whoever
// runs, and never written in place, as /proc refusing a new name there to
// a user other than root would have it. Another run may replace the file
// meanwhile, so it is kept only while it is still the file looked at;
// kFailed with ENOENT or ELOOP where it was replaced, or made a link, since.
Found open_at(path_walk::Location* at, const struct stat& in) {
  Found found;
  if (S_ISREG(at->st.st_mode) && same_file(in, at->st)) {
    found.what = Found::kRefused;
    found.judged = Judgement::input();
    return found;
  }
  if (at->through_proc && S_ISREG(at->st.st_mode)) {
    found.error = at->error ? at->error : Error::system(ENOENT);
    return found;
  }
  found.fd = openat(at->dir, at->name.c_str(), kWrite | (at->through_proc ? 0 : O_NOFOLLOW));
  if (found.fd < 0) {
    found.error = Error::last();
    return found;
  }
  if (key_of(found.fd) != key_of_stat(at->st)) {
    close_fd(&found.fd);
    found.error = Error::system(ENOENT);  // another file has taken its name
    return found;
  }
  found.place = place_of(at);
  found.what = Found::kRegular;
  return found;
}

// Where path leads, walked once for each look: kNew where nothing is
// there, the file there opened, or the run's own descriptor that it names.
Found open_located(const char* path, const struct stat& in) {
  const int kTries = 100;
  Found found;
  for (int i = 0; i < kTries; ++i) {
    path_walk::Location at;
    if (!path_walk::locate(path, &at)) {
      found.error = at.error;
      return found;
    }
    if (at.own >= 0)
      return own_output(at.own);
    if (!at.exists) {
      found.place = place_of(&at);
      found.what = Found::kNew;
      return found;
    }
    found = open_at(&at, in);
    bool through_proc = at.through_proc;
    path_walk::release(&at);
    // Gone, or a link, since it was looked at: look again. Not a file of
    // /proc without a name, which stays so.
    int code = found.error.code();
    if (found.what != Found::kFailed || through_proc || (code != ENOENT && code != ELOOP))
      break;
  }
  return found;
}

// Not the input: the run's own descriptor or a device is written as it is,
// so its whole disk layout counts; a regular file is replaced by a new
// one, which no route can make the input (the very file was refused before
// it was opened), but an overlay may show the input's own file.
void check_found(const InputFile& input, Found* found) {
  struct stat out;
  if (fstat(found->fd, &out) != 0) {
    found->error = Error::last();
    found->what = Found::kFailed;
    return;
  }
  if (found->what == Found::kAsIs || !S_ISREG(out.st_mode)) {
    found->judged = output_overlap(input.descriptor(), found->fd);
    found->what = found->judged.verdict == Verdict::kApart ? Found::kAsIs : Found::kRefused;
    return;
  }
  found->overlaid = may_be_overlaid_input(input.descriptor(), found->fd);
}

}  // namespace

Found find(const char* path, const InputFile& input, OutputMode) {
  Found found;
  struct stat in;
  if (fstat(input.descriptor(), &in) != 0) {
    found.error = Error::last();
    return found;
  }
  found = open_located(path, in);
  if (found.what != Found::kRegular && found.what != Found::kAsIs)
    return found;
  check_found(input, &found);
  if (found.what != Found::kRegular && found.what != Found::kAsIs) {
    release(&found.place);
    close_fd(&found.fd);
  } else if (!found.standard_output) {
    found.standard_output = standard_output_is(found.fd);
  }
  return found;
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
    return Step::failed(error.about(quote_name(folder)),
                        error.code() == EEXIST ? Step::kTaken : Step::kFailed);
  }
  if (unlink(name.c_str()) == 0)
    return Step::done(fd);
  Error error = Error::last().about(quote_name(folder));
  ::close(fd);
  return Step::failed(error);
}

Step open_again(const OutputPlace&, OutputMode) {
  return Step::failed(Error::system(EBADF));  // find() keeps it open here
}

// Not blocking, in case a FIFO has taken the name: that is no longer the
// file looked for, and is let go.
Step open_to_read(const OutputPlace& place, const std::string& name, const FileKey& key) {
  int fd = openat(place.dir, name.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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
