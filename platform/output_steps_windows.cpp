#include "output_steps.h"

#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <climits>
#include <string>

#include "file_id_windows.h"
#include "utf16_windows.h"

namespace output_steps {
namespace {

FileKey key(const FileId& id) {
  return {id.volume, (static_cast<unsigned long long>(id.high) << 32) | id.low};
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

// A full path that no length limit cuts short: \\?\C:\... .
std::wstring long_form(const std::wstring& path) {
  if (path.compare(0, 4, L"\\\\?\\") == 0)
    return path;
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0)
    return path;
  std::wstring full(size, L'\0');
  DWORD got = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
  if (got == 0 || got >= size)
    return path;
  full.resize(got);
  if (full.compare(0, 2, L"\\\\") == 0)
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The full path of the file open on handle, links resolved.
std::wstring final_path_of(HANDLE handle, const std::wstring& given) {
  DWORD size = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
  if (size == 0)
    return long_form(given);
  std::wstring path(size, L'\0');
  DWORD got = GetFinalPathNameByHandleW(handle, &path[0], size, FILE_NAME_NORMALIZED);
  if (got == 0 || got >= size)
    return long_form(given);
  path.resize(got);
  return path;
}

// The attributes a file shows in Explorer and dir, which the new output
// keeps from the old one.
const DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A virus scanner or an indexer that has just opened the old file without
// delete sharing holds it for a moment: the move is tried again for up to
// about a second.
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

// Replaces to by from with POSIX semantics (Windows 10 1809 and later, on
// NTFS): a holder of the old file that shares everything keeps it, unnamed,
// and the name goes to the new one. False where that is refused.
bool posix_rename(const std::wstring& from, const std::wstring& to) {
  const int kFileRenameInfoEx = 22;  // FILE_INFO_BY_HANDLE_CLASS
  const DWORD kReplaceIfExists = 0x1, kPosixSemantics = 0x2;
  HANDLE handle = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  std::size_t bytes = sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t);
  std::string buffer(bytes, '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(&buffer[0]);
  // The flags share the place of the one-byte ReplaceIfExists.
  DWORD flags = kReplaceIfExists | kPosixSemantics;
  memcpy(info, &flags, sizeof flags);
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  memcpy(info->FileName, to.c_str(), to.size() * sizeof(wchar_t));
  BOOL done = SetFileInformationByHandle(
      handle, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx), info,
      static_cast<DWORD>(bytes));
  CloseHandle(handle);
  return done != 0;
}

// Open to the user who runs the program alone, until complete.
struct OwnerOnly {
  OwnerOnly() {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
      return;
    char buffer[256];
    DWORD size = 0;
    wchar_t* sid = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
      std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
      LocalFree(sid);
      ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr);
    }
    CloseHandle(token);
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
  }
  ~OwnerOnly() { LocalFree(descriptor); }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes;
};

// NTFS names a file's data also as NAME::$DATA. That is the file itself,
// which a file system without streams (Wine's) would make anew beside it.
bool names_data_of(const std::wstring& path, HANDLE input) {
  const std::wstring kData = L"::$DATA";
  if (path.size() <= kData.size() ||
      _wcsicmp(path.c_str() + path.size() - kData.size(), kData.c_str()) != 0)
    return false;
  FileId in, named;
  return GetFileType(input) == FILE_TYPE_DISK && identify(input, &in) &&
         identify_path(path.substr(0, path.size() - kData.size()), true, &named) &&
         in == named;
}

}  // namespace

Found find(const char* path, const InputFile& input, OutputMode mode,
           OutputPlace* place, int* fd, bool* may_be_input) {
  std::wstring given = widen(path);
  *may_be_input = false;
  if (names_data_of(given, handle_of(input.descriptor())))
    return Found::kIsInput;
  // Not emptied on opening: first make sure it is not the input. A program
  // that holds it without sharing writing still lets it be seen; it is
  // then replaced once it lets go, never written in place for that.
  HANDLE handle = CreateFileW(given.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  bool writable = handle != INVALID_HANDLE_VALUE;
  DWORD error = writable ? 0 : GetLastError();
  if (!writable && error == ERROR_FILE_NOT_FOUND) {
    if (*path == '\0')
      return Found::kFailed;
    place->name = narrow(long_form(given).c_str());
    place->exists = false;
    return Found::kNew;
  }
  if (!writable)
    handle = CreateFileW(given.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return Found::kFailed;
  FileId in, out;
  DWORD attributes = 0;
  bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  if (!disk) {  // a device, the console, a pipe: as it is
    if (!writable) {
      CloseHandle(handle);
      return Found::kFailed;
    }
    *fd = to_fd(handle, mode);
    return *fd >= 0 ? Found::kAsIs : Found::kFailed;
  }
  if (!identify(handle, &out, &attributes) ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(handle);
    return Found::kFailed;
  }
  HANDLE input_handle = handle_of(input.descriptor());
  if (GetFileType(input_handle) == FILE_TYPE_DISK && identify(input_handle, &in) &&
      in == out) {
    CloseHandle(handle);
    return Found::kIsInput;
  }
  place->name = narrow(final_path_of(handle, given).c_str());
  place->exists = true;
  place->key = key(out);
  // Not kept open: a file open here, even sharing deletion, can't be
  // replaced by a rename, and a handle that may write locks out every
  // reader that doesn't share writing.
  CloseHandle(handle);
  *fd = -1;
  return Found::kRegular;
}

int open_again(const OutputPlace& place, OutputMode mode) {
  HANDLE handle = CreateFileW(widen(place.name.c_str()).c_str(), GENERIC_WRITE,
                              kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return -1;
  FileId now;
  if (!identify(handle, &now) || !(key(now).volume == place.key.volume &&
                                   key(now).index == place.key.index)) {
    CloseHandle(handle);
    return -1;
  }
  return to_fd(handle, mode);
}

Made make_unnamed(const OutputPlace&, OutputMode, int*) {
  return Made::kFailed;  // Windows has none
}

Made make_named(const OutputPlace&, const std::string& name, OutputMode mode,
                int* fd) {
  OwnerOnly owner_only;
  HANDLE handle = CreateFileW(
      widen(name.c_str()).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC,
      kShareAll, owner_only.descriptor ? &owner_only.attributes : nullptr,
      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
      return Made::kTaken;
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT
               ? Made::kRefused
               : Made::kFailed;
  }
  *fd = to_fd(handle, mode);
  return *fd >= 0 ? Made::kMade : Made::kFailed;
}

Made name_unnamed(int, const OutputPlace&, const std::string&) {
  return Made::kFailed;
}

FileKey key_of(int fd) {
  FileId id;
  return identify(handle_of(fd), &id) ? key(id) : FileKey();
}

// The new file's access as any new file in its folder has it (inherited),
// and the old file's attributes.
bool take_over_attributes(int fd, int, const OutputPlace& place) {
  HANDLE handle = handle_of(fd);
  ACL empty;
  if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION) ||
      SetSecurityInfo(handle, SE_FILE_OBJECT,
                      DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                      nullptr, nullptr, &empty, nullptr) != ERROR_SUCCESS)
    return false;
  FileId id;
  DWORD attributes = 0;
  if (!place.exists ||
      !identify_path(widen(place.name.c_str()), false, &id, &attributes) ||
      !(attributes & kKeptAttributes))
    return true;
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = attributes & kKeptAttributes;
  SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  return true;
}

bool sync_data(int fd) { return _commit(fd) == 0; }  // FlushFileBuffers

bool write_all(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    unsigned chunk = static_cast<unsigned>(n < INT_MAX ? n : INT_MAX);
    int put = _write(fd, p, chunk);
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

bool close_fd(int* fd) {
  int status = _close(*fd);
  *fd = -1;
  return status == 0;
}

int duplicate(int fd) { return _dup(fd); }

bool still_there(const OutputPlace& place) {
  FileId now;
  return identify_path(widen(place.name.c_str()), false, &now) &&
         key(now).volume == place.key.volume && key(now).index == place.key.index;
}

Put replace(const OutputPlace& place, const std::string& name) {
  std::wstring from = widen(name.c_str()), to = widen(place.name.c_str());
  if (posix_rename(from, to) || move_into_place(from, to, MOVEFILE_REPLACE_EXISTING))
    return Put::kDone;
  return GetLastError() == ERROR_NOT_SAME_DEVICE ? Put::kRefused : Put::kFailed;
}

bool put_new(const OutputPlace& place, const std::string& name) {
  return move_into_place(widen(name.c_str()), widen(place.name.c_str()), 0);
}

bool lock(int fd) {
  if (fd < 0)
    return false;
  OVERLAPPED whole = {};
  return LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD,
                    MAXDWORD, &whole) != 0;
}

bool empty(int fd) {
  return _lseeki64(fd, 0, SEEK_SET) == 0 && _chsize_s(fd, 0) == 0;
}

bool copy_named(const OutputPlace&, const std::string& name, int to) {
  HANDLE from = CreateFileW(widen(name.c_str()).c_str(), GENERIC_READ, kShareAll,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (from == INVALID_HANDLE_VALUE)
    return false;
  HANDLE out = handle_of(to);  // the bytes as they are: no text mode
  static char buf[64 * 1024];
  bool ok = true;
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadFile(from, buf, sizeof buf, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0)
      break;
    if (!WriteFile(out, buf, got, &put, nullptr) || put != got) {
      ok = false;
      break;
    }
  }
  CloseHandle(from);
  return ok;
}

void remove_if_ours(const OutputPlace&, const std::string& name,
                    const FileKey& ours) {
  ::remove_if_ours(widen(name.c_str()), to_file_id(ours.volume, ours.index));
}

std::string beside(const OutputPlace& place, const std::string& leaf) {
  std::string::size_type slash = place.name.find_last_of("\\/");
  if (slash == std::string::npos)
    return leaf;
  return place.name.substr(0, slash + 1) + leaf;
}

unsigned long long random_seed() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<unsigned long long>(counter.QuadPart) ^
         (static_cast<unsigned long long>(GetCurrentProcessId()) << 40) ^
         GetTickCount64();
}

void release(OutputPlace* place) { *place = OutputPlace(); }

}  // namespace output_steps
