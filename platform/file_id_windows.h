#pragma once

#include <windows.h>
#include <io.h>

#include <string>

#include "descriptor.h"

// Which file a handle or a path is: its volume and its file ID. The ID is
// the 128-bit one where the system has it (ReFS needs all of it), else
// the 64-bit file index. Volumes are told apart by their serial number's
// low 32 bits, which both calls give alike, so that an ID of either kind
// compares right with one of the other.
struct FileId {
  unsigned long long volume = 0;
  unsigned long long high = 0;  // the ID's upper 64 bits
  unsigned long long low = 0;
};

inline bool operator==(const FileId& a, const FileId& b) {
  return (a.volume & 0xffffffffULL) == (b.volume & 0xffffffffULL) &&
         a.high == b.high && a.low == b.low;
}

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

namespace file_id_detail {

// FILE_ID_INFO, by its class number: the headers have it only for
// Windows 8 and later, where the call has it too.
const int kFileIdInfo = 18;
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
inline bool identify(HANDLE handle, FileId* id, DWORD* attributes = nullptr) {
  using namespace file_id_detail;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info))
    return false;
  if (attributes)
    *attributes = info.dwFileAttributes;
  IdInfo wide;
  if (GetFileInformationByHandleEx(
          handle, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileIdInfo), &wide,
          sizeof wide)) {
    *id = {wide.volume, word(wide.id + 8), word(wide.id)};
  } else {
    *id = {info.dwVolumeSerialNumber, 0,
           (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
               info.nFileIndexLow};
  }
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

inline FileKey to_key(const FileId& id) { return {id.volume, id.low, id.high}; }

inline FileId to_file_id(const FileKey& key) {
  FileId id;
  id.volume = key.volume;
  id.low = key.index;
  id.high = key.high;
  return id;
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
