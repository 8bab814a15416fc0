#include "output_steps.h"

#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "crt_error_windows.h"
#include "file_id_windows.h"
#include "long_path_windows.h"
#include "system_error.h"
#include "utf16_windows.h"

namespace output_steps {
namespace {

const char kIsInputFile[] = "it is the input file";
const char kCantTell[] = "can't tell whether it is the input file: ";

// Closes handle without losing the error that made it go.
void close_keeping_error(HANDLE handle) {
  DWORD error = GetLastError();
  CloseHandle(handle);
  SetLastError(error);
}

int to_fd(HANDLE handle, OutputMode mode) {
  clear_crt_error();
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  if (fd < 0) {
    crt_failed();
    close_keeping_error(handle);
    return -1;
  }
  _setmode(fd, mode == OutputMode::kText ? _O_TEXT : _O_BINARY);
  return fd;
}

// The full path of the file open on handle, links resolved.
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

// Whether the output (out) is the input's file. A pipe or the console is
// no file; a file whose ID can't be read might be any, so the answer is
// then that it can't be told, and *why says what could not be read.
Overlap against_input(HANDLE input, const FileId& out, std::string* why) {
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(input);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    *why = "the input's file type can't be read: " + system_error_text();
    return Overlap::kUnknown;
  }
  if (type != FILE_TYPE_DISK)
    return Overlap::kApart;
  FileId in;
  if (!identify(input, &in)) {
    *why = "the input's file ID can't be read: " + system_error_text();
    return Overlap::kUnknown;
  }
  return in == out ? Overlap::kInput : Overlap::kApart;
}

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

// Not emptied on opening, and not kept: only whether it may be written. A
// program that holds it without sharing writing still lets it be seen; it
// is then replaced once it lets go, never written in place for that.
bool may_write(const std::wstring& path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(handle);
  return true;
}

// What is no file on a disk is written as it is. A file found there now
// was not identified, so it is not written: error says why.
Found open_as_is(const std::wstring& path, OutputMode mode, int* fd,
                 DWORD error) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return Found::kFailed;
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    CloseHandle(handle);
    SetLastError(error);
    return Found::kFailed;
  }
  *fd = to_fd(handle, mode);
  return *fd >= 0 ? Found::kAsIs : Found::kFailed;
}

}  // namespace

Found find(const char* path, const InputFile& input, OutputMode mode,
           OutputPlace* place, int* fd, bool* may_be_input,
           std::string* refusal) {
  *may_be_input = false;  // a new file can't be the input: no overlays here
  *fd = -1;
  if (*path == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return Found::kFailed;
  }
  std::wstring given = long_path(widen(path));
  HANDLE input_handle = handle_of(input.descriptor());
  if (names_data_of(given, input_handle)) {
    *refusal = kIsInputFile;
    return Found::kIsInput;
  }
  // Identified first, by an open for its attributes alone: a file that is
  // the input is refused as such, even where writing it is refused too.
  HANDLE handle = CreateFileW(given.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      place->name = narrow(given.c_str());
      place->exists = false;
      return Found::kNew;
    }
    return open_as_is(given, mode, fd, error);  // the console opens only to be written
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {  // a device, the console, a pipe
    CloseHandle(handle);
    return open_as_is(given, mode, fd, ERROR_FILE_NOT_FOUND);  // replaced meanwhile
  }
  FileId out;
  DWORD attributes = 0;
  if (!identify(handle, &out, &attributes)) {
    close_keeping_error(handle);
    return Found::kFailed;
  }
  std::string why;
  switch (against_input(input_handle, out, &why)) {
    case Overlap::kApart:
      break;
    case Overlap::kInput:
      *refusal = kIsInputFile;
      CloseHandle(handle);
      return Found::kIsInput;
    case Overlap::kUnknown:
      *refusal = kCantTell + why;
      CloseHandle(handle);
      return Found::kIsInput;
  }
  // A read-only file is refused as the system refuses writing it, which
  // it would not refuse replacing it: the attribute is the user's word.
  if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(handle);
    SetLastError(ERROR_ACCESS_DENIED);
    return Found::kFailed;
  }
  if (!may_write(given)) {
    close_keeping_error(handle);
    return Found::kFailed;
  }
  place->name = narrow(final_path_of(handle, given).c_str());
  place->exists = true;
  place->key = to_key(out);
  // Not kept open: a file open here, even sharing deletion, can't be
  // replaced by a rename, and a handle that may write locks out every
  // reader that doesn't share writing.
  CloseHandle(handle);
  return Found::kRegular;
}

// Windows has no disk layout to look at under a file: its ID is all.
Overlap check_in_place(const InputFile& input, int fd, std::string* why) {
  FileId out;
  if (!identify(handle_of(fd), &out)) {
    *why = "the output's file ID can't be read: " + system_error_text();
    return Overlap::kUnknown;
  }
  return against_input(handle_of(input.descriptor()), out, why);
}

int open_again(const OutputPlace& place, OutputMode mode) {
  HANDLE handle = CreateFileW(widen(place.name.c_str()).c_str(), GENERIC_WRITE,
                              kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return -1;
  FileId now;
  if (!identify(handle, &now)) {
    close_keeping_error(handle);
    return -1;
  }
  if (!(now == to_file_id(place.key))) {
    CloseHandle(handle);
    SetLastError(ERROR_FILE_NOT_FOUND);  // the file found is gone from there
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
  SetLastError(ERROR_NOT_SUPPORTED);
  return Made::kFailed;
}

FileKey key_of(int fd) {
  FileId id;
  return identify(handle_of(fd), &id) ? to_key(id) : FileKey();
}

namespace {

// The token's list may grant generic rights, which a new file gets as the
// rights of a file.
void map_generic_rights(ACL* acl) {
  GENERIC_MAPPING file = {FILE_GENERIC_READ, FILE_GENERIC_WRITE,
                          FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;  // a denied one has the same layout
    if (GetAce(acl, i, reinterpret_cast<void**>(&ace)) &&
        (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE ||
         ace->Header.AceType == ACCESS_DENIED_ACE_TYPE))
      MapGenericMask(&ace->Mask, &file);
  }
}

// The access list a new file gets where its folder gives it nothing: the
// one its maker's token names (a null one, open to all, where it has
// none).
bool default_access(HANDLE file) {
  HANDLE token;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenDefaultDacl, nullptr, 0, &size);
  std::vector<char> buffer(sizeof(TOKEN_DEFAULT_DACL) + size);
  bool ok = GetTokenInformation(token, TokenDefaultDacl, buffer.data(),
                                static_cast<DWORD>(buffer.size()), &size);
  close_keeping_error(token);
  if (!ok)
    return false;
  ACL* dacl = reinterpret_cast<TOKEN_DEFAULT_DACL*>(buffer.data())->DefaultDacl;
  if (dacl)
    map_generic_rights(dacl);
  DWORD error = SetSecurityInfo(
      file, SE_FILE_OBJECT,
      DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
      nullptr, dacl, nullptr);
  SetLastError(error);
  return error == ERROR_SUCCESS;
}

// *none: whether file's access list has no entries at all. False where it
// can't be read.
bool no_entries(HANDLE file, bool* none) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return false;
  }
  *none = dacl && dacl->AceCount == 0;
  LocalFree(descriptor);
  return true;
}

// A new output's access is what a plain CreateFileW gives a file in its
// folder: what the folder gives every new file, inherited; where it gives
// none, the token's default.
bool inherit_access(HANDLE file) {
  ACL empty;
  if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION))
    return false;
  DWORD error = SetSecurityInfo(
      file, SE_FILE_OBJECT,
      DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, &empty, nullptr);
  SetLastError(error);
  bool none = false;
  if (error != ERROR_SUCCESS || !no_entries(file, &none))
    return false;
  return !none || default_access(file);
}

// The entries of acl that were set on the file itself, not inherited.
bool own_entries(const ACL* acl, std::vector<char>* out) {
  ACL_SIZE_INFORMATION size;
  if (!GetAclInformation(const_cast<ACL*>(acl), &size, sizeof size,
                         AclSizeInformation))
    return false;
  out->assign(size.AclBytesInUse + sizeof(ACL), 0);
  ACL* own = reinterpret_cast<ACL*>(out->data());
  if (!InitializeAcl(own, static_cast<DWORD>(out->size()), ACL_REVISION))
    return false;
  for (DWORD i = 0; i < size.AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(acl), i, reinterpret_cast<void**>(&ace)))
      return false;
    if (ace->AceFlags & INHERITED_ACE)
      continue;
    if (!AddAce(own, acl->AclRevision > own->AclRevision ? acl->AclRevision
                                                          : own->AclRevision,
                MAXDWORD, ace, ace->AceSize))
      return false;
  }
  return true;
}

// A replaced output keeps its own access list: one that inherits none
// (a private file) as it is, else its own entries, with what the folder
// gives every file inherited anew.
bool keep_access(HANDLE old, HANDLE file) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = GetSecurityInfo(old, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  bool ok = GetSecurityDescriptorControl(descriptor, &control, &revision);
  std::vector<char> own;
  if (ok && (!dacl || (control & SE_DACL_PROTECTED))) {
    error = SetSecurityInfo(
        file, SE_FILE_OBJECT,
        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, dacl, nullptr);
  } else if (ok && own_entries(dacl, &own)) {
    error = SetSecurityInfo(
        file, SE_FILE_OBJECT,
        DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, reinterpret_cast<ACL*>(own.data()), nullptr);
  } else {
    error = GetLastError();
  }
  LocalFree(descriptor);
  SetLastError(error);
  return error == ERROR_SUCCESS;
}

// The attributes a file shows in Explorer and dir, which the new output
// keeps from the old one.
const DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool keep_attributes(HANDLE old, HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(old, &info))
    return false;
  if (!(info.dwFileAttributes & kKeptAttributes))
    return true;
  FILE_BASIC_INFO basic = {};  // times of zero stay as they are
  basic.FileAttributes = info.dwFileAttributes & kKeptAttributes;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

}  // namespace

// The file at the output's name now is the one whose access and
// attributes are kept: of runs at once, each takes them from the last.
bool take_over_attributes(int fd, int, const OutputPlace& place) {
  HANDLE file = handle_of(fd);
  HANDLE old = INVALID_HANDLE_VALUE;
  if (place.exists) {
    old = CreateFileW(widen(place.name.c_str()).c_str(),
                      READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (old == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND)
      return false;
  }
  if (old == INVALID_HANDLE_VALUE)
    return inherit_access(file);
  bool ok = keep_access(old, file) && keep_attributes(old, file);
  close_keeping_error(old);
  return ok;
}

bool sync_data(int fd) {  // FlushFileBuffers
  clear_crt_error();
  return _commit(fd) == 0 || crt_failed();
}

bool write_all(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    unsigned chunk = static_cast<unsigned>(n < INT_MAX ? n : INT_MAX);
    clear_crt_error();
    int put = _write(fd, p, chunk);
    if (put < 0)
      return crt_failed();
    if (put == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    // In text mode the count may take in the CRs that were added.
    if (static_cast<std::size_t>(put) >= n)
      return true;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool close_fd(int* fd) {
  clear_crt_error();
  int status = _close(*fd);
  *fd = -1;
  return status == 0 || crt_failed();
}

int duplicate(int fd) {
  clear_crt_error();
  int copy = _dup(fd);
  if (copy < 0)
    crt_failed();
  return copy;
}

// Renamed over whatever is there now. Where the system won't (another
// volume, an old file that can't be deleted or that another program holds
// without sharing deletion for longer than the retries wait), it is
// refused, and the caller copies over the old file instead.
Put replace(const OutputPlace& place, const std::string& name) {
  std::wstring from = widen(name.c_str()), to = widen(place.name.c_str());
  if (posix_rename(from, to) || move_into_place(from, to, MOVEFILE_REPLACE_EXISTING))
    return Put::kDone;
  DWORD error = GetLastError();
  return error == ERROR_NOT_SAME_DEVICE || error == ERROR_ACCESS_DENIED ||
                 error == ERROR_SHARING_VIOLATION
             ? Put::kRefused
             : Put::kFailed;
}

bool lock(int fd) {
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  OVERLAPPED whole = {};
  return LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD,
                    MAXDWORD, &whole) != 0;
}

bool empty(int fd) {
  HANDLE handle = handle_of(fd);
  LARGE_INTEGER zero = {};
  return SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

namespace {

// The bytes as they are: the handles, not the C runtime's text mode.
bool copy_handle(HANDLE from, HANDLE to) {
  static char buf[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from, buf, sizeof buf, &got, nullptr))
      return false;
    if (got == 0)
      return true;
    for (DWORD done = 0; done < got;) {
      DWORD put = 0;
      if (!WriteFile(to, buf + done, got - done, &put, nullptr))
        return false;
      if (put == 0) {
        SetLastError(ERROR_DISK_FULL);
        return false;
      }
      done += put;
    }
  }
}

// A name in the temporary folder no other run is likely to pick.
std::wstring temporary_name(const std::wstring& folder) {
  static unsigned long long state = random_seed();
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  std::wstring leaf = L".partial-";
  for (unsigned long long z = state ^ (state >> 29), i = 0; i < 16; ++i, z >>= 4)
    leaf += L"0123456789abcdef"[z & 15];
  return folder + leaf;
}

std::wstring temporary_folder() {
  DWORD size = GetTempPathW(0, nullptr);
  if (size == 0)
    return std::wstring();
  std::wstring folder(size, L'\0');
  DWORD got = GetTempPathW(size, &folder[0]);
  if (got == 0 || got >= size)
    return std::wstring();
  folder.resize(got);
  folder = long_path(folder);
  if (folder.back() != L'\\')
    folder += L'\\';
  return folder;
}

}  // namespace

// Shared with no one and open to its owner alone; the system deletes it
// once its handle is closed, however the run ends.
Made make_private_temp(OutputMode mode, int* fd, std::string* where) {
  std::wstring folder = temporary_folder();
  if (folder.empty())
    return Made::kFailed;
  // Named as users know it, without the \\?\ of the long form.
  *where = narrow(folder.c_str() + (folder.compare(0, 4, L"\\\\?\\") == 0 ? 4 : 0));
  OwnerOnly owner_only;
  const int kTries = 100;
  for (int i = 0; i < kTries; ++i) {
    HANDLE handle = CreateFileW(
        temporary_name(folder).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
        owner_only.descriptor ? &owner_only.attributes : nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
        continue;
      return Made::kFailed;
    }
    *fd = to_fd(handle, mode);
    return *fd >= 0 ? Made::kMade : Made::kFailed;
  }
  return Made::kFailed;
}

bool copy_fd(int from, int to) {
  HANDLE source = handle_of(from), target = handle_of(to);
  LARGE_INTEGER zero = {};
  return SetFilePointerEx(source, zero, nullptr, FILE_BEGIN) &&
         SetFilePointerEx(target, zero, nullptr, FILE_BEGIN) &&
         copy_handle(source, target);
}

int open_ours(const OutputPlace&, const std::string& name, const FileKey& key) {
  HANDLE from = CreateFileW(widen(name.c_str()).c_str(), GENERIC_READ, kShareAll,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (from == INVALID_HANDLE_VALUE)
    return -1;
  FileId id;
  if (!identify(from, &id) || !(id == to_file_id(key))) {
    CloseHandle(from);
    SetLastError(ERROR_FILE_NOT_FOUND);  // another file has taken its name
    return -1;
  }
  return to_fd(from, OutputMode::kBinary);
}

// Clusters set aside for the file without moving its end. An allocation
// below the end would cut the file there, so only more than it has is
// asked for. A system that keeps no such room (Wine) is not held to it.
bool reserve(int fd, long long size) {
  HANDLE handle = handle_of(fd);
  FILE_STANDARD_INFO now;
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &now, sizeof now))
    return false;
  if (size <= now.AllocationSize.QuadPart)
    return true;
  FILE_ALLOCATION_INFO room;
  room.AllocationSize.QuadPart = size;
  if (SetFileInformationByHandle(handle, FileAllocationInfo, &room, sizeof room))
    return true;
  DWORD error = GetLastError();
  return error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION;
}

long long size_of(int fd) {
  clear_crt_error();
  long long size = _filelengthi64(fd);
  if (size < 0)
    crt_failed();
  return size;
}

bool set_size(int fd, long long size) {
  clear_crt_error();
  return _chsize_s(fd, size) == 0 || crt_failed();
}

void remove_if_ours(const OutputPlace&, const std::string& name,
                    const FileKey& ours) {
  ::remove_if_ours(widen(name.c_str()), to_file_id(ours));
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
