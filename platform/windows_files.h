#pragma once

#include <windows.h>
#include <io.h>

#include <string>

#include "descriptor.h"

// What the Windows sources share about files: their names, as the wide
// calls take them, and which file a handle or a path is.

// Windows speaks UTF-16 in its wide calls; the programs speak UTF-8. The
// narrow calls would read names in the ANSI code page, where a name outside
// it can't be found, so every name crosses here.
inline std::wstring widen(const char* utf8) {
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (size <= 0)
    return std::wstring();
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &out[0], size);
  out.pop_back();  // the terminator, which std::wstring keeps of its own
  return out;
}

inline std::string narrow(const wchar_t* utf16) {
  int size = WideCharToMultiByte(CP_UTF8, 0, utf16, -1, nullptr, 0, nullptr,
                                 nullptr);
  if (size <= 0)
    return std::string();
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16, -1, &out[0], size, nullptr, nullptr);
  out.pop_back();
  return out;
}

namespace names_detail {

inline bool starts_with(const std::wstring& path, const wchar_t* prefix) {
  return path.compare(0, wcslen(prefix), prefix) == 0;
}

// The console's own names, which only CreateFileW's own parsing knows.
inline bool names_console(const std::wstring& path) {
  return _wcsicmp(path.c_str(), L"CONIN$") == 0 ||
         _wcsicmp(path.c_str(), L"CONOUT$") == 0;
}

}  // namespace names_detail

// The full form of a path, \\?\C:\... or \\?\UNC\server\share\..., that
// no length limit cuts short and no later change of folder moves: the
// form every file is opened by. Device names (NUL, CON, CONOUT$, \\.\...)
// are left as they are, as that form would take them for files.
inline std::wstring long_path(const std::wstring& path) {
  using namespace names_detail;
  if (path.empty() || starts_with(path, L"\\\\?\\") ||
      starts_with(path, L"\\??\\") || names_console(path))
    return path;
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0)
    return path;
  std::wstring full(size, L'\0');
  DWORD got = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
  if (got == 0 || got >= size)
    return path;
  full.resize(got);
  if (starts_with(full, L"\\\\.\\") || starts_with(full, L"\\\\?\\"))
    return full;  // a device: NUL, COM1, \\.\pipe\...
  if (starts_with(full, L"\\\\"))
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Which file a handle or a path is: its volume and its file ID, in a
// FileKey. The ID is the 128-bit one where the system has it (ReFS needs
// all of it), else the 64-bit file index. Volumes are told apart by their
// serial number's low 32 bits, which both calls give alike, so that an ID
// of either kind compares right with one of the other.

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

namespace file_id_detail {

// FILE_ID_INFO, by its class number: the headers have it only for
// Windows 8 and later, where the call has it too.
const int kFileKeyInfo = 18;
struct IdInfo {
  ULONGLONG volume;
  BYTE id[16];
};

inline unsigned long long word(const BYTE* bytes) {
  unsigned long long n = 0;
  for (int i = 7; i >= 0; --i)
    n = (n << 8) | bytes[i];
  return n;
}

}  // namespace file_id_detail

// False where neither call answers, with the system's error set.
inline bool identify(HANDLE handle, FileKey* id, DWORD* attributes = nullptr) {
  using namespace file_id_detail;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info))
    return false;
  if (attributes)
    *attributes = info.dwFileAttributes;
  IdInfo wide;
  if (GetFileInformationByHandleEx(
          handle, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileKeyInfo), &wide,
          sizeof wide)) {
    *id = {wide.volume & 0xffffffffULL, word(wide.id), word(wide.id + 8)};
  } else {
    *id = {info.dwVolumeSerialNumber,
           (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
               info.nFileIndexLow,
           0};
  }
  return true;
}

// The id of the file that path names, through any link.
inline bool identify_path(const std::wstring& path, FileKey* id) {
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  bool known = identify(handle, id);
  CloseHandle(handle);
  return known;
}

inline HANDLE handle_of(int fd) {
  // The C runtime hands the handle over as an intptr_t: no other way.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Opens the path itself, not what a link leads to, and marks it for
// deletion only when it is the very regular file given.
inline bool remove_if_ours(const std::wstring& path, const FileKey& ours) {
  HANDLE handle = CreateFileW(
      path.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
      nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  FileKey id;
  DWORD attributes = 0;
  FILE_DISPOSITION_INFO disposition = {TRUE};
  bool removed =
      identify(handle, &id, &attributes) && id == ours &&
      !(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
      SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                 sizeof disposition);
  CloseHandle(handle);
  return removed;
}
