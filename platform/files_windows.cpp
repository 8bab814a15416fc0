/*
 * Reads the input as raw bytes through a C runtime descriptor, and tells whether a path names the
 * file or pipe standard output goes to.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <climits>
#include <string>

#include "file_id_windows.h"
#include "files.h"
#include "utf16_windows.h"

bool is_standard_output(const char* path) {
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  FileId a, b;
  if (console == INVALID_HANDLE_VALUE || console == nullptr)
    return false;
  DWORD type = GetFileType(console);
  // A console or NUL is a character device, so never a match.
  return (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) &&
         identify(console, &a) && identify_path(widen(path), true, &b) && a == b;
}

InputFile::~InputFile() {
  if (fd_ >= 0)
    _close(fd_);
}

bool InputFile::open(const char* path, const char*) {
  int fd = _wopen(widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0)
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle_of(fd), &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // fd_ is not set yet, so the destructor would not close this one.
    _close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

std::ptrdiff_t InputFile::read(void* buf, std::size_t n) {
  // _read rejects counts above INT_MAX, so a larger request is read only in part.
  return _read(fd_, buf, static_cast<unsigned>(n < INT_MAX ? n : INT_MAX));
}
