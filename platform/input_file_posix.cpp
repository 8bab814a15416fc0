#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "file_key.h"
#include "input_file.h"
#include "output_file.h"
#include "path_walk.h"
#include "system_error.h"

// File offsets are 64 bits wide wherever the C library has an off_t, 32-bit
// hosts included: cmake/TargetOptions.cmake asks for it, and without it a
// file of 2 GiB or more could not even be opened.
static_assert(sizeof(off_t) == 8,
              "off_t must be 64 bits: build with -D_FILE_OFFSET_BITS=64 "
              "(cmake/TargetOptions.cmake), or teach it this C library's way");

namespace {

// What path leads to, as the walk finds it: false where nothing is there.
bool identified(const char* path, struct stat* st) {
  path_walk::Location at;
  bool found = path_walk::locate(path, &at) && path_walk::identify(at, st);
  path_walk::release(&at);
  return found;
}

}  // namespace

// ---------------------------------------------------------------------------
// The input.

namespace {

const int kRead = O_RDONLY | O_CLOEXEC | O_NOCTTY;

// One of the run's own descriptors is read through a copy of it: a socket
// can't be opened by name at all. Not one the caller opened for writing
// alone, though its name would open anew for reading: a closed standard
// input, opened on /dev/null that way round, must fail the run, not read
// as empty.
Error read_own(int own, int* fd) {
  int flags = fcntl(own, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY)
    return Error::system(EBADF);
  *fd = fcntl(own, F_DUPFD_CLOEXEC, 0);
  return *fd < 0 ? Error::last() : Error();
}

// Opening a FIFO waits for a writer, which never comes when the writer is
// to be this very run: that one is opened without waiting, and the output
// refused at once.
int read_flags(const struct stat& input, const char* output) {
  struct stat out;
  bool own_fifo = S_ISFIFO(input.st_mode) && identified(output, &out) &&
                  same_file(input, out);
  return kRead | (own_fifo ? O_NONBLOCK : 0);
}

// The file the walk found, opened as it is there; where another run has
// replaced it meanwhile, or made it a link, it is looked for again.
Error open_located(const char* path, const char* output, int* fd) {
  const int kTries = 100;
  Error error;
  for (int i = 0; i < kTries; ++i) {
    path_walk::Location at;
    if (!path_walk::locate(path, &at))
      return at.error;
    if (at.own >= 0)
      return read_own(at.own, fd);
    if (!at.exists) {
      path_walk::release(&at);
      return Error::system(ENOENT);
    }
    int flags = read_flags(at.st, output);
    *fd = openat(at.dir, at.name.c_str(), flags | (at.through_proc ? 0 : O_NOFOLLOW));
    error = *fd < 0 ? Error::last() : Error();
    path_walk::release(&at);
    if (*fd >= 0) {
      if (flags & O_NONBLOCK)  // only the opening was not to wait
        fcntl(*fd, F_SETFL, fcntl(*fd, F_GETFL) & ~O_NONBLOCK);
      return Error();
    }
    if (error.code() != ENOENT && error.code() != ELOOP)
      break;
  }
  return error;
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0)
    ::close(fd_);
}

bool InputFile::open(const char* path, const char* output) {
  int fd = -1;
  Error error = open_located(path, output, &fd);
  if (error)
    return fail(error);
  struct stat st;
  error = fstat(fd, &st) != 0      ? Error::last()
          : S_ISDIR(st.st_mode) ? Error::system(EISDIR)
                                : Error();
  if (error) {
    ::close(fd);
    return fail(error);
  }
  fd_ = fd;
  return true;
}

// A descriptor of the caller's is read through a copy that shares its
// settings: one set not to wait is waited on here instead.
std::ptrdiff_t InputFile::read(void* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0)
      return got;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      struct pollfd ready = {fd_, POLLIN, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR)
        continue;
    }
    if (errno != EINTR) {
      fail(Error::last());
      return got;
    }
  }
}
