#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <climits>
#include <string>

#include "input_file.h"
#include "output_file.h"
#include "system_error.h"
#include "windows_files.h"

InputFile::~InputFile() {
  if (fd_ >= 0)
    _close(fd_);
}

// Opened by its full form, so that no length limit applies. A folder
// opens only with backup semantics, which are not asked for: it is
// refused as the system refuses it.
bool InputFile::open(const char* path, const char*) {
  HANDLE handle = CreateFileW(long_path(widen(path)).c_str(), GENERIC_READ,
                              kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return fail(Error::last());
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) == FILE_TYPE_DISK &&
      GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(handle);
    return fail(Error::system(ERROR_ACCESS_DENIED));
  }
  clear_crt_error();
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    Error error = crt_error();
    CloseHandle(handle);
    return fail(error);
  }
  fd_ = fd;
  return true;
}

std::ptrdiff_t InputFile::read(void* buf, std::size_t n) {
  clear_crt_error();
  int got = _read(fd_, buf, static_cast<unsigned>(n < INT_MAX ? n : INT_MAX));
  if (got < 0)
    fail(crt_error());
  return got;
}
