#pragma once

#include <windows.h>
#include <io.h>

#include <string>

// Which file a handle or a path is: its volume and file index.
struct FileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
};

inline bool operator==(const FileId& a, const FileId& b) {
  return a.volume == b.volume && a.high == b.high && a.low == b.low;
}

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline bool identify(HANDLE handle, FileId* id, DWORD* attributes = nullptr) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info))
    return false;
  *id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  if (attributes)
    *attributes = info.dwFileAttributes;
  return true;
}

// The id of the file that path names: through a link when follow is true,
// else of the link itself.
inline bool identify_path(const std::wstring& path, bool follow, FileId* id,
                          DWORD* attributes = nullptr) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!follow)
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                              nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  bool known = identify(handle, id, attributes);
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
inline bool remove_if_ours(const std::wstring& path, const FileId& ours) {
  HANDLE handle = CreateFileW(
      path.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
      nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  FileId id;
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

inline FileId to_file_id(unsigned long long volume, unsigned long long index) {
  FileId id;
  id.volume = static_cast<DWORD>(volume);
  id.high = static_cast<DWORD>(index >> 32);
  id.low = static_cast<DWORD>(index & 0xffffffffULL);
  return id;
}
