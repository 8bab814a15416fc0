#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "input_file.h"
#include "output_file.h"
#include "output_steps.h"
#include "storage.h"
#include "system_error.h"

// File offsets are 64 bits wide wherever the C library has an off_t, 32-bit
// hosts included: cmake/TargetOptions.cmake asks for it, and without it a
// file of 2 GiB or more could not even be opened.
static_assert(sizeof(off_t) == 8,
              "off_t must be 64 bits: build with -D_FILE_OFFSET_BITS=64 "
              "(cmake/TargetOptions.cmake), or teach it this C library's way");

// ---------------------------------------------------------------------------
// Standard output.

// The same file or pipe, or the name of descriptor 1 itself. Not a
// device: /dev/null mixes nothing, nor does a terminal keep anything.
bool is_standard_output(const char* path) {
  struct stat console, named;
  if (output_steps::own_descriptor(path) == STDOUT_FILENO)
    return true;
  return fstat(STDOUT_FILENO, &console) == 0 && stat(path, &named) == 0 &&
         same_file(console, named) && !S_ISCHR(console.st_mode);
}

// ---------------------------------------------------------------------------
// The input.

InputFile::~InputFile() {
  if (fd_ >= 0)
    ::close(fd_);
}

bool InputFile::open(const char* path, const char* output) {
  // A descriptor the caller opened for writing alone is no input, though
  // its name opens anew for reading: a closed standard input, opened on
  // /dev/null that way round, must fail the run, not read as empty.
  int own = output_steps::own_descriptor(path);
  if (own >= 0 && (fcntl(own, F_GETFL) & O_ACCMODE) == O_WRONLY)
    return fail(Error::system(EBADF));
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
  // Opening a FIFO waits for a writer, which never comes when the writer
  // is to be this very run.
  if (same_fifo(path, output))
    flags |= O_NONBLOCK;
  int fd = ::open(path, flags);
  if (fd < 0 && names_standard_input(path))
    fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0)
    return fail(Error::last());
  if (flags & O_NONBLOCK)  // only the opening was not to wait
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  struct stat st;
  Error error = fstat(fd, &st) != 0      ? Error::last()
                : S_ISDIR(st.st_mode) ? Error::system(EISDIR)
                                      : Error();
  if (error) {
    ::close(fd);
    return fail(error);
  }
  fd_ = fd;
  return true;
}

std::ptrdiff_t InputFile::read(void* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0 || errno != EINTR) {
      if (got < 0)
        fail(Error::last());
      return got;
    }
  }
}
