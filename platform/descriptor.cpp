#include "descriptor.h"

#ifdef _WIN32
#include <windows.h>
#include <io.h>

#include <climits>

#include "windows_files.h"
#else
#include <errno.h>
#include <fcntl.h>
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

namespace {

// The bytes as they are: the handles, not the C runtime's text mode.
Error copy_handle(HANDLE from, HANDLE to) {
  static char buf[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from, buf, sizeof buf, &got, nullptr))
      return Error::last();
    if (got == 0)
      return Error();
    for (DWORD done = 0; done < got;) {
      DWORD put = 0;
      if (!WriteFile(to, buf + done, got - done, &put, nullptr))
        return Error::last();
      if (put == 0)
        return Error::system(ERROR_DISK_FULL);
      done += put;
    }
  }
}

}  // namespace

Error copy_fd(int from, int to) {
  HANDLE source = handle_of(from), target = handle_of(to);
  LARGE_INTEGER zero = {};
  if (!SetFilePointerEx(source, zero, nullptr, FILE_BEGIN) ||
      !SetFilePointerEx(target, zero, nullptr, FILE_BEGIN))
    return Error::last();
  return copy_handle(source, target);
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

Error write_all(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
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

Error close_fd(int* fd) {
  int status = ::close(*fd);
  *fd = -1;
  return status == 0 ? Error() : Error::last();
}

int duplicate(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

Error copy_fd(int from, int to) {
  static char buf[64 * 1024];
  if (lseek(from, 0, SEEK_SET) != 0 || lseek(to, 0, SEEK_SET) != 0)
    return Error::last();
  for (;;) {
    ssize_t got = ::read(from, buf, sizeof buf);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return Error::last();
    if (got == 0)
      return Error();
    Error error = write_all(to, buf, static_cast<std::size_t>(got));
    if (error)
      return error;
  }
}

Error size_of(int fd, long long* size) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    return Error::last();
  *size = static_cast<long long>(st.st_size);
  return Error();
}

Error set_size(int fd, long long size) {
  return ftruncate(fd, static_cast<off_t>(size)) == 0 ? Error() : Error::last();
}

#endif

}  // namespace output_steps
