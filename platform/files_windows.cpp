#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cassert>
#include <climits>
#include <string>

#include "files.h"

namespace {

// Paths go to Windows as UTF-16: the narrow calls would read them in the
// ANSI code page, where a name outside it can't be found.
std::wstring widen(const char* utf8) {
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (size <= 0)
    return std::wstring();
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &out[0], size);
  out.pop_back();
  return out;
}

struct FileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
};

bool identify(HANDLE handle, FileId* id, DWORD* attributes = nullptr) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info))
    return false;
  *id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  if (attributes)
    *attributes = info.dwFileAttributes;
  return true;
}

bool operator==(const FileId& a, const FileId& b) {
  return a.volume == b.volume && a.high == b.high && a.low == b.low;
}

// The output being written, as the console handler sees it. That handler
// runs on a thread of its own: the lock makes it wait while the output is
// being opened, closed or removed, so that it finds the output either
// incomplete and armed, or done with.
std::wstring guarded_path;
FileId guarded_id;
bool armed = false;
SRWLOCK guard_lock = SRWLOCK_INIT;

class Locked {
 public:
  Locked() { AcquireSRWLockExclusive(&guard_lock); }
  ~Locked() { ReleaseSRWLockExclusive(&guard_lock); }
};

// Opens the path itself, not what a link leads to, and marks it for
// deletion only when it is the very regular file we opened.
void remove_if_ours() {
  HANDLE handle = CreateFileW(
      guarded_path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
      nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return;
  FileId id;
  DWORD attributes = 0;
  if (identify(handle, &id, &attributes) && id == guarded_id &&
      !(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                               sizeof disposition);
  }
  CloseHandle(handle);
}

// Ends the process with the status that tells an interrupted run, as the
// system's own handler would (Wine's would end it with 0). At once: the
// main thread may hold the runtime's locks that a normal exit would take.
BOOL WINAPI on_console_interrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT &&
      event != CTRL_CLOSE_EVENT)
    return FALSE;
  AcquireSRWLockExclusive(&guard_lock);  // held until the end
  if (armed)
    remove_if_ours();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

void install_handler() {
  static bool installed = false;
  if (!installed)
    installed = SetConsoleCtrlHandler(on_console_interrupt, TRUE);
}

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// With the lock held. Marked for deletion while still open: Windows removes
// it once our handle is closed, and no other file can take its id meanwhile.
void discard_output(int* fd) {
  if (armed)
    remove_if_ours();
  armed = false;
  if (*fd >= 0) {
    _close(*fd);
    *fd = -1;
  }
}

}  // namespace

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
    _close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

std::ptrdiff_t InputFile::read(void* buf, std::size_t n) {
  return _read(fd_, buf, static_cast<unsigned>(n < INT_MAX ? n : INT_MAX));
}

OutputFile::~OutputFile() {
  discard();  // an output that was never closed, or failed to close
}

OpenResult OutputFile::open(const char* path, const InputFile& input,
                            OutputMode mode) {
  assert(fd_ < 0);
  std::wstring wide = widen(path);
  install_handler();
  Locked locked;
  guarded_path.swap(wide);

  // Sharing deletion lets an interrupt remove the file while it is open.
  // Not emptied on opening: first make sure it is not the input.
  HANDLE handle = CreateFileW(
      guarded_path.c_str(), GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return OpenResult::kFailed;

  FileId in, out;
  bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  if (disk && !identify(handle, &out)) {
    CloseHandle(handle);
    return OpenResult::kFailed;
  }
  if (disk && GetFileType(handle_of(input.fd_)) == FILE_TYPE_DISK &&
      identify(handle_of(input.fd_), &in) && in == out) {
    CloseHandle(handle);
    return OpenResult::kIsInput;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  if (fd < 0) {
    CloseHandle(handle);
    return OpenResult::kFailed;
  }
  _setmode(fd, mode == OutputMode::kText ? _O_TEXT : _O_BINARY);
  fd_ = fd;
  if (!disk)
    return OpenResult::kOpened;
  guarded_id = out;
  armed = true;  // before it is emptied: from here on it is incomplete
  if (!SetEndOfFile(handle)) {
    armed = false;  // nothing was changed: it stays as it was
    discard_output(&fd_);
    return OpenResult::kFailed;
  }
  return OpenResult::kOpened;
}

bool OutputFile::write(const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    unsigned chunk = static_cast<unsigned>(n < INT_MAX ? n : INT_MAX);
    int put = _write(fd_, p, chunk);
    if (put <= 0)
      return false;
    // In text mode the count may take in the CRs that were added.
    if (static_cast<std::size_t>(put) >= n)
      return true;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool OutputFile::close() {
  Locked locked;
  int status = _close(fd_);
  fd_ = -1;
  if (status != 0)
    return false;  // still armed: the caller discards it
  armed = false;
  return true;
}

void OutputFile::discard() {
  Locked locked;
  discard_output(&fd_);
}
