#pragma once

#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "system_error.h"

// The C runtime's calls (_write, _close, _commit, ...) report in errno and
// _doserrno, where the rest of the program reads GetLastError(). Cleared
// before such a call, the thread's last error too, then handed on after it
// failed, so that the reason given is that of the call underneath, never
// one that an earlier call left.
inline void clear_crt_error() {
  errno = 0;
  _doserrno = 0;
  SetLastError(ERROR_SUCCESS);
}

inline DWORD error_of_errno(int error) {
  switch (error) {
    case ENOSPC: return ERROR_DISK_FULL;
    case EACCES: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    default: return ERROR_SUCCESS;  // then errno's own words are given
  }
}

// The failed C runtime call's error, as the system's where it has one.
inline Error crt_error() {
  unsigned long dos = _doserrno;
  DWORD error = dos != 0 ? static_cast<DWORD>(dos) : error_of_errno(errno);
  return error != ERROR_SUCCESS ? Error::system(static_cast<int>(error))
                                : Error::runtime(errno);
}
