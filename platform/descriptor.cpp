#include "descriptor.h"

#ifdef _WIN32
#include <windows.h>
#include <io.h>

#include <climits>

#include "windows_files.h"
#else
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "system_error.h"

namespace output_steps {

#ifdef _WIN32

FileKey key_of(int fd) {
  FileKey id;
  return identify(handle_of(fd), &id) ? id : FileKey();
}

Error sync_data(int fd) {  // FlushFileBuffers
  clear_crt_error();
  return _commit(fd) == 0 ? Error() : crt_error();
}

Error write_all(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    unsigned chunk = static_cast<unsigned>(n < INT_MAX ? n : INT_MAX);
    clear_crt_error();
    int put = _write(fd, p, chunk);
    if (put < 0)
      return crt_error();
    if (put == 0)
      return Error::system(ERROR_DISK_FULL);
    // In text mode the count may take in the CRs that were added.
    if (static_cast<std::size_t>(put) >= n)
      return Error();
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return Error();
}

Error close_fd(int* fd) {
  clear_crt_error();
  int status = _close(*fd);
  *fd = -1;
  return status == 0 ? Error() : crt_error();
}

int duplicate(int fd) { return _dup(fd); }

// The handles, not the C runtime's text mode.
Error seek_start(int fd) {
  LARGE_INTEGER zero = {};
  return SetFilePointerEx(handle_of(fd), zero, nullptr, FILE_BEGIN) ? Error() : Error::last();
}

Error read_raw(int fd, void* data, std::size_t size, std::size_t* got) {
  DWORD read = 0;
  DWORD most = static_cast<DWORD>(size < MAXDWORD ? size : MAXDWORD);
  if (!ReadFile(handle_of(fd), data, most, &read, nullptr))
    return Error::last();
  *got = read;
  return Error();
}

Error write_raw(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    DWORD put = 0;
    DWORD most = static_cast<DWORD>(n < MAXDWORD ? n : MAXDWORD);
    if (!WriteFile(handle_of(fd), p, most, &put, nullptr))
      return Error::last();
    if (put == 0)
      return Error::system(ERROR_DISK_FULL);
    p += put;
    n -= put;
  }
  return Error();
}

Error size_of(int fd, long long* size) {
  clear_crt_error();
  *size = _filelengthi64(fd);
  return *size < 0 ? crt_error() : Error();
}

Error set_size(int fd, long long size) {
  clear_crt_error();
  return _chsize_s(fd, size) == 0 ? Error() : crt_error();
}

#else

FileKey key_of(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    return FileKey();
  return key_of_stat(st);
}

Error sync_data(int fd) {
  for (;;) {
    if (fdatasync(fd) == 0 || errno == EINVAL || errno == EROFS)  // can't be synced
      return Error();
    if (errno != EINTR)
      return Error::last();
  }
}

// A descriptor of the caller's (an output named /dev/stdout) is written
// through a copy that shares its settings: one set not to wait is waited
// on here instead.
Error write_all(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd ready = {fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR)
        continue;
    }
    if (put < 0 && errno == EINTR)
      continue;
    if (put < 0)
      return Error::last();
    if (put == 0)
      return Error::system(ENOSPC);
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return Error();
}

// Not tried again after EINTR: the descriptor is freed all the same (on
// Linux and the BSDs), and by then its number may be another file's. Nor
// is EINTR a failure: the close was cut short, not the data, and where a
// late write error would matter (a file replaced or written in place) the
// data was synced, and any such error reported, before the close.
Error close_fd(int* fd) {
  int status = ::close(*fd);
  *fd = -1;
  return status == 0 || errno == EINTR ? Error() : Error::last();
}

int duplicate(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

Error seek_start(int fd) {
  while (lseek(fd, 0, SEEK_SET) != 0)
    if (errno != EINTR)
      return Error::last();
  return Error();
}

Error read_raw(int fd, void* data, std::size_t size, std::size_t* got) {
  for (;;) {
    ssize_t n = ::read(fd, data, size);
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return Error();
    }
    if (errno != EINTR)
      return Error::last();
  }
}

Error write_raw(int fd, const void* data, std::size_t n) { return write_all(fd, data, n); }

Error size_of(int fd, long long* size) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    return Error::last();
  *size = static_cast<long long>(st.st_size);
  return Error();
}

Error set_size(int fd, long long size) {
  while (ftruncate(fd, static_cast<off_t>(size)) != 0)
    if (errno != EINTR)
      return Error::last();
  return Error();
}

#endif

}  // namespace output_steps
