#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cassert>
#include <climits>
#include <string>

#include "files.h"
#include "utf16_windows.h"

namespace {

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

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The id of the file that path names: through a link when follow is true,
// else of the link itself.
bool identify_path(const std::wstring& path, bool follow, FileId* id) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!follow)
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                              nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  bool known = identify(handle, id);
  CloseHandle(handle);
  return known;
}

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// What Ctrl-C must clean up. The console handler runs on a thread of its
// own: the lock makes it wait while the output is being opened, put in
// place or discarded, so that it finds the record and the files agreeing.
enum class Guard {
  kUnguarded,
  kNew,      // the new file, open on `fd`: deleted through its handle
  kInPlace,  // the output itself, half-written: emptied, then removed
};
Guard guard = Guard::kUnguarded;
std::wstring guarded_path;
FileId guarded_id;
int guarded_fd = -1;
SRWLOCK guard_lock = SRWLOCK_INIT;

// The file that the new output is to replace. No handle to it is kept: one
// with DELETE access would lock out every reader that doesn't share
// deletion, a compiler reading the old header among them.
FileId replaced_id;

class Locked {
 public:
  Locked() { AcquireSRWLockExclusive(&guard_lock); }
  ~Locked() { ReleaseSRWLockExclusive(&guard_lock); }
};

bool mark_for_deletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

// Opens the path itself, not what a link leads to, and marks it for
// deletion only when it is the very regular file we opened.
bool remove_if_ours(const std::wstring& path, const FileId& ours) {
  HANDLE handle = CreateFileW(
      path.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
      nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  FileId id;
  DWORD attributes = 0;
  bool removed =
      identify(handle, &id, &attributes) && id == ours &&
      !(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
      mark_for_deletion(handle);
  CloseHandle(handle);
  return removed;
}

// With the lock held.
void clean_up() {
  switch (guard) {
    case Guard::kNew:
      mark_for_deletion(handle_of(guarded_fd));
      break;
    case Guard::kInPlace: {
      // Never a cut-off beginning: emptied first, so that no other hard
      // link keeps one, then removed where it can be.
      HANDLE handle = handle_of(guarded_fd);
      LARGE_INTEGER zero = {};
      if (SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN))
        SetEndOfFile(handle);
      remove_if_ours(guarded_path, guarded_id);
      break;
    }
    case Guard::kUnguarded:
      break;
  }
  guard = Guard::kUnguarded;
}

// Ends the process with the status that tells an interrupted run, as the
// system's own handler would (Wine's would end it with 0). At once: the
// main thread may hold the runtime's locks that a normal exit would take.
BOOL WINAPI on_console_interrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT &&
      event != CTRL_CLOSE_EVENT)
    return FALSE;
  AcquireSRWLockExclusive(&guard_lock);  // held until the end
  clean_up();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

void install_handler() {
  static bool installed = false;
  if (!installed)
    installed = SetConsoleCtrlHandler(on_console_interrupt, TRUE);
}

void arm(Guard kind, const std::wstring& path, int fd) {
  guarded_path = path;
  guarded_fd = fd;
  if (!identify(handle_of(fd), &guarded_id))
    guarded_id = FileId();
  guard = kind;
}

// The full path of the file open on handle, links resolved; the path as
// given where the system can't tell.
std::wstring final_path_of(HANDLE handle, const std::wstring& given) {
  DWORD size = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
  if (size == 0)
    return given;
  std::wstring path(size, L'\0');
  DWORD got = GetFinalPathNameByHandleW(handle, &path[0], size, FILE_NAME_NORMALIZED);
  if (got == 0 || got >= size)
    return given;
  path.resize(got);
  return path;
}

int to_fd(HANDLE handle, OutputMode mode) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  if (fd < 0) {
    CloseHandle(handle);
    return -1;
  }
  _setmode(fd, mode == OutputMode::kText ? _O_TEXT : _O_BINARY);
  return fd;
}

// Makes the new file beside final_path: the first free one of
// NAME.partial, NAME.partial-2, ...; INVALID_HANDLE_VALUE when none can be.
HANDLE create_partial(const std::wstring& final_path, std::wstring* name) {
  for (int n = 1; n <= 100; ++n) {
    *name = final_path + widen(OutputFile::kPartialSuffix);
    if (n > 1)
      *name += L"-" + std::to_wstring(n);
    HANDLE handle = CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                kShareAll, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
      return handle;
  }
  return INVALID_HANDLE_VALUE;
}

// Moves the new file over the old one. A virus scanner or an indexer that
// has just opened the old file without delete sharing holds it for a
// moment: the move is tried again for up to about a second.
bool move_into_place(const std::wstring& from, const std::wstring& to,
                     DWORD flags) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), flags))
      return true;
    DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
      return false;
    Sleep(50);
  }
  return false;
}

// The attributes a file shows in Explorer and dir, which the new output
// keeps from the old one.
const DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

bool is_standard_output(const char* path) {
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  FileId a, b;
  return console != INVALID_HANDLE_VALUE && console != nullptr &&
         GetFileType(console) == FILE_TYPE_DISK && identify(console, &a) &&
         identify_path(widen(path), true, &b) && a == b;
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
    _close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

std::ptrdiff_t InputFile::read(void* buf, std::size_t n) {
  return _read(fd_, buf, static_cast<unsigned>(n < INT_MAX ? n : INT_MAX));
}

struct OutputSteps {
  // The new file, beside final_path, to take its place.
  static bool open_new_file(OutputFile& out, const std::wstring& final_path,
                            OutputMode mode, DWORD attributes) {
    std::wstring name;
    HANDLE handle = create_partial(final_path, &name);
    if (handle == INVALID_HANDLE_VALUE)
      return false;
    if (attributes & kKeptAttributes)
      SetFileAttributesW(name.c_str(), attributes & kKeptAttributes);
    int fd = to_fd(handle, mode);
    if (fd < 0) {
      mark_for_deletion(handle);
      return false;
    }
    out.fd_ = fd;
    out.temp_ = narrow(name.c_str());
    arm(Guard::kNew, name, fd);
    return true;
  }

  // Rewrites the file open on handle where it is: guarded, then emptied.
  static bool open_in_place(OutputFile& out, HANDLE handle, OutputMode mode,
                            const std::wstring& path) {
    int fd = to_fd(handle, mode);
    if (fd < 0)
      return false;
    out.fd_ = fd;
    out.way_ = OutputFile::Way::kInPlace;
    arm(Guard::kInPlace, path, fd);
    if (SetEndOfFile(handle))
      return true;
    guard = Guard::kUnguarded;  // nothing was changed: it stays as it was
    _close(fd);
    out.fd_ = -1;
    out.way_ = OutputFile::Way::kNone;
    return false;
  }

  // Closes the new file and moves it into the output's place, atomically
  // on NTFS. On a failure the output is as it was.
  static bool put_in_place(OutputFile& out) {
    Locked locked;
    std::wstring temp = widen(out.temp_.c_str());
    std::wstring final_path = widen(out.path_.c_str());
    if (out.way_ == OutputFile::Way::kReplace) {
      // The path must still name the file that was opened: a file that
      // took its place meanwhile is not ours to replace.
      FileId now;
      if (!identify_path(final_path, false, &now) || !(now == replaced_id))
        return false;
    }
    DWORD flags = out.way_ == OutputFile::Way::kReplace ? MOVEFILE_REPLACE_EXISTING : 0;
    // Closed first, so that every byte is in before it takes the name.
    int fd = out.fd_;
    out.fd_ = -1;
    guarded_fd = -1;
    if (_close(fd) != 0 || !move_into_place(temp, final_path, flags)) {
      DeleteFileW(temp.c_str());  // made by us, exclusively
      guard = Guard::kUnguarded;
      return false;
    }
    guard = Guard::kUnguarded;
    return true;
  }
};

OutputFile::~OutputFile() {
  if (way_ != Way::kNone)
    discard();
}

OpenResult OutputFile::open(const char* path, const InputFile& input,
                            OutputMode mode) {
  assert(way_ == Way::kNone);
  std::wstring given = widen(path);
  install_handler();
  Locked locked;

  // Not emptied on opening: first make sure it is not the input. Asking for
  // DELETE shows whether the file could be replaced; where another process
  // holds it without delete sharing, it is written in place.
  HANDLE handle = CreateFileW(given.c_str(), GENERIC_WRITE | DELETE, kShareAll,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool replaceable = handle != INVALID_HANDLE_VALUE;
  if (!replaceable && GetLastError() != ERROR_FILE_NOT_FOUND)
    handle = CreateFileW(given.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND)
      return OpenResult::kFailed;
    path_ = path;
    if (!OutputSteps::open_new_file(*this, given, mode, 0))
      return OpenResult::kFailed;
    way_ = Way::kCreate;
    return OpenResult::kOpened;
  }

  FileId in, out;
  DWORD attributes = 0;
  bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  if (disk && !identify(handle, &out, &attributes)) {
    CloseHandle(handle);
    return OpenResult::kFailed;
  }
  if (disk && GetFileType(handle_of(input.fd_)) == FILE_TYPE_DISK &&
      identify(handle_of(input.fd_), &in) && in == out) {
    CloseHandle(handle);
    return OpenResult::kIsInput;
  }
  if (!disk) {  // a device, the console, a pipe: as it is
    int fd = to_fd(handle, mode);
    if (fd < 0)
      return OpenResult::kFailed;
    fd_ = fd;
    way_ = Way::kAsIs;
    return OpenResult::kOpened;
  }
  std::wstring final_path = final_path_of(handle, given);
  path_ = narrow(final_path.c_str());
  if (replaceable && OutputSteps::open_new_file(*this, final_path, mode, attributes)) {
    CloseHandle(handle);
    replaced_id = out;
    way_ = Way::kReplace;
    return OpenResult::kOpened;
  }
  DWORD error = GetLastError();
  CloseHandle(handle);
  if (replaceable && error != ERROR_ACCESS_DENIED)
    return OpenResult::kFailed;
  // In place, through a handle without DELETE access, for the same reason
  // as above; it must still be the file that was checked.
  path_ = path;
  handle = CreateFileW(given.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  FileId again;
  if (handle == INVALID_HANDLE_VALUE)
    return OpenResult::kFailed;
  if (!identify(handle, &again) || !(again == out)) {
    CloseHandle(handle);
    return OpenResult::kFailed;
  }
  if (OutputSteps::open_in_place(*this, handle, mode, given))
    return OpenResult::kOpened;
  return OpenResult::kFailed;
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
  bool ok;
  if (way_ == Way::kReplace || way_ == Way::kCreate) {
    ok = OutputSteps::put_in_place(*this);
  } else {
    Locked locked;
    int fd = fd_;
    fd_ = -1;
    guarded_fd = -1;
    ok = _close(fd) == 0;
    if (ok)
      guard = Guard::kUnguarded;
  }
  if (!ok) {
    discard();
    return false;
  }
  way_ = Way::kNone;
  return true;
}

void OutputFile::discard() {
  Locked locked;
  if (guard == Guard::kInPlace && guarded_fd < 0) {
    // Closed already: its bytes can only be removed by its name.
    remove_if_ours(guarded_path, guarded_id);
    guard = Guard::kUnguarded;
  }
  clean_up();
  if (fd_ >= 0) {
    _close(fd_);
    fd_ = -1;
  }
  way_ = Way::kNone;
}
