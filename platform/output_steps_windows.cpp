#include "output_steps.h"

#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <cstring>
#include <string>
#include <vector>

#include "system_error.h"
#include "windows_files.h"

namespace output_steps {
namespace {

// A descriptor of the C runtime for handle, which it then owns; on a
// failure the handle is closed.
int to_fd(HANDLE handle, OutputMode mode, Error* error) {
  clear_crt_error();
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  if (fd < 0) {
    *error = crt_error();
    CloseHandle(handle);
    return -1;
  }
  _setmode(fd, mode == OutputMode::kText ? _O_TEXT : _O_BINARY);
  return fd;
}

// A step done with the file opened on handle, or failed.
Step opened(HANDLE handle, OutputMode mode) {
  Error error;
  int fd = to_fd(handle, mode, &error);
  return fd >= 0 ? Step::done(fd) : Step::failed(error);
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
// then that it can't be told, with what could not be read.
Judgement against_input(HANDLE input, const FileKey& out) {
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(input);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
    return Judgement::unknown(Error::last().about("the input's file type can't be read"));
  if (type != FILE_TYPE_DISK)
    return Judgement::apart();
  FileKey in;
  if (!identify(input, &in))
    return Judgement::unknown(Error::last().about("the input's file ID can't be read"));
  return Judgement::input_if(in == out);
}

// A virus scanner or an indexer that has just opened the old file without
// delete sharing holds it for a moment: the move is tried again for up to
// about a second.
Error move_into_place(const std::wstring& from, const std::wstring& to,
                      DWORD flags) {
  Error error;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), flags))
      return Error();
    error = Error::last();
    if (error.code() != ERROR_ACCESS_DENIED && error.code() != ERROR_SHARING_VIOLATION)
      break;
    Sleep(50);
  }
  return error;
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
  FileKey in, named;
  return GetFileType(input) == FILE_TYPE_DISK && identify(input, &in) &&
         identify_path(path.substr(0, path.size() - kData.size()), &named) &&
         in == named;
}

// Whether the file at path may be written, as far as its access goes: held
// by another program without sharing writing, it may still be replaced.
Error may_write(const std::wstring& path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Error error = Error::last();
    return error.code() == ERROR_SHARING_VIOLATION ? Error() : error;
  }
  CloseHandle(handle);
  return Error();
}

// Whether the file or pipe of key is what standard output writes to;
// never the console, which keeps nothing that could be mixed.
bool standard_output_is(const FileKey& key) {
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  if (console == INVALID_HANDLE_VALUE || console == nullptr)
    return false;
  DWORD type = GetFileType(console);
  FileKey id;
  return (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) && identify(console, &id) &&
         id == key;
}

// A device, the console or a pipe, opened to be written as it is; where
// path names a file of the disk after all, the error given.
Found open_as_is(const std::wstring& path, OutputMode mode, const Error& error) {
  Found found;
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    found.error = Error::last();
    return found;
  }
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    CloseHandle(handle);
    found.error = error;
    return found;
  }
  FileKey key;
  found.standard_output = identify(handle, &key) && standard_output_is(key);
  found.fd = to_fd(handle, mode, &found.error);
  if (found.fd >= 0)
    found.what = Found::kAsIs;
  return found;
}

}  // namespace

Found find(const char* path, const InputFile& input, OutputMode mode) {
  Found found;
  if (*path == '\0') {
    found.error = Error::system(ERROR_PATH_NOT_FOUND);
    return found;
  }
  std::wstring given = long_path(widen(path));
  HANDLE input_handle = handle_of(input.descriptor());
  if (names_data_of(given, input_handle)) {
    found.what = Found::kRefused;
    found.judged = Judgement::input();
    return found;
  }
  // Identified first, by an open for its attributes alone: a file that is
  // the input is refused as such, even where writing it is refused too.
  HANDLE handle = CreateFileW(given.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    found.error = Error::last();
    if (found.error.code() == ERROR_FILE_NOT_FOUND) {
      found.place.name = narrow(given.c_str());
      found.place.exists = false;
      found.what = Found::kNew;
      return found;
    }
    return open_as_is(given, mode, found.error);  // the console opens only to be written
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {  // a device, the console, a pipe
    CloseHandle(handle);
    return open_as_is(given, mode, Error::system(ERROR_FILE_NOT_FOUND));  // replaced meanwhile
  }
  FileKey out;
  DWORD attributes = 0;
  if (!identify(handle, &out, &attributes)) {
    found.error = Error::last();
    CloseHandle(handle);
    return found;
  }
  found.judged = against_input(input_handle, out);
  if (found.judged.verdict != Verdict::kApart) {
    CloseHandle(handle);
    found.what = Found::kRefused;
    return found;
  }
  // A read-only file is refused as the system refuses writing it, which
  // it would not refuse replacing it: the attribute is the user's word.
  if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(handle);
    found.error = Error::system(ERROR_ACCESS_DENIED);
    return found;
  }
  found.error = may_write(given);
  if (found.error) {
    CloseHandle(handle);
    return found;
  }
  found.place.name = narrow(final_path_of(handle, given).c_str());
  found.place.exists = true;
  found.place.key = out;
  found.standard_output = standard_output_is(out);
  // Not kept open: a file open here, even sharing deletion, can't be
  // replaced by a rename, and a handle that may write locks out every
  // reader that doesn't share writing.
  CloseHandle(handle);
  found.what = Found::kRegular;
  return found;
}

// Windows has no disk layout to look at under a file: its ID is all.
Judgement check_in_place(const InputFile& input, int fd) {
  FileKey out;
  if (!identify(handle_of(fd), &out))
    return Judgement::unknown(Error::last().about("the output's file ID can't be read"));
  return against_input(handle_of(input.descriptor()), out);
}

Step open_again(const OutputPlace& place, OutputMode mode) {
  HANDLE handle = CreateFileW(widen(place.name.c_str()).c_str(), GENERIC_WRITE,
                              kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return Step::failed(Error::last());
  FileKey now;
  if (!identify(handle, &now)) {
    Error error = Error::last();
    CloseHandle(handle);
    return Step::failed(error);
  }
  if (!(now == place.key)) {
    CloseHandle(handle);
    // The file found is gone from there.
    return Step::failed(Error::system(ERROR_FILE_NOT_FOUND));
  }
  return opened(handle, mode);
}

Step make_unnamed(const OutputPlace&, OutputMode) {
  return Step();  // kFailed: Windows has none
}

Step make_named(const OutputPlace&, const std::string& name, OutputMode mode) {
  OwnerOnly owner_only;
  HANDLE handle = CreateFileW(
      widen(name.c_str()).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC,
      kShareAll, owner_only.descriptor ? &owner_only.attributes : nullptr,
      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE)
    return opened(handle, mode);
  Error error = Error::last();
  int code = error.code();
  return Step::failed(error, code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
                                 ? Step::kTaken
                             : code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT
                                 ? Step::kRefused
                                 : Step::kFailed);
}

Step name_unnamed(int, const OutputPlace&, const std::string&) {
  return Step::failed(Error::system(ERROR_NOT_SUPPORTED));
}

namespace {

// What a call that answers with its error said.
Error answer(DWORD error) {
  return error == ERROR_SUCCESS ? Error() : Error::system(static_cast<int>(error));
}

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
Error default_access(HANDLE file) {
  HANDLE token;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return Error::last();
  DWORD size = 0;
  GetTokenInformation(token, TokenDefaultDacl, nullptr, 0, &size);
  std::vector<char> buffer(sizeof(TOKEN_DEFAULT_DACL) + size);
  Error error;
  if (!GetTokenInformation(token, TokenDefaultDacl, buffer.data(),
                           static_cast<DWORD>(buffer.size()), &size))
    error = Error::last();
  CloseHandle(token);
  if (error)
    return error;
  ACL* dacl = reinterpret_cast<TOKEN_DEFAULT_DACL*>(buffer.data())->DefaultDacl;
  if (dacl)
    map_generic_rights(dacl);
  return answer(SetSecurityInfo(
      file, SE_FILE_OBJECT,
      DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
      nullptr, dacl, nullptr));
}

// The access list of file, in a descriptor that LocalFree frees.
DWORD access_list(HANDLE file, PACL* dacl, PSECURITY_DESCRIPTOR* descriptor) {
  return GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                         nullptr, nullptr, dacl, nullptr, descriptor);
}

// *none: whether file's access list has no entries at all.
Error no_entries(HANDLE file, bool* none) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = access_list(file, &dacl, &descriptor);
  if (error != ERROR_SUCCESS)
    return answer(error);
  *none = dacl && dacl->AceCount == 0;
  LocalFree(descriptor);
  return Error();
}

// The one way an output's access list is made, new or replaced: own, the
// entries set on the file itself (none for a new output), and what the
// folder gives every new file, inherited anew, as a plain CreateFileW gives
// it; where that comes to nothing (no entries of its own, in a folder that
// gives none), the token's default, so that no output is left with an
// empty list that no one may open.
Error inherit_access(HANDLE file, ACL* own) {
  Error error = answer(SetSecurityInfo(
      file, SE_FILE_OBJECT,
      DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, own, nullptr));
  bool none = false;
  if (!error)
    error = no_entries(file, &none);
  if (!error && none)
    error = default_access(file);
  return error;
}

// A new output's: no entries of its own.
Error inherit_access(HANDLE file) {
  ACL empty;
  if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION))
    return Error::last();
  return inherit_access(file, &empty);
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
// gives every file inherited anew (inherit_access).
Error keep_access(HANDLE old, HANDLE file) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD code = access_list(old, &dacl, &descriptor);
  if (code != ERROR_SUCCESS)
    return answer(code);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  bool read = GetSecurityDescriptorControl(descriptor, &control, &revision);
  std::vector<char> own;
  Error error;
  if (read && (!dacl || (control & SE_DACL_PROTECTED)))
    error = answer(SetSecurityInfo(
        file, SE_FILE_OBJECT,
        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, dacl, nullptr));
  else if (read && own_entries(dacl, &own))
    error = inherit_access(file, reinterpret_cast<ACL*>(own.data()));
  else
    error = Error::last();  // of the call that failed
  LocalFree(descriptor);
  return error;
}

// The attributes a file shows in Explorer and dir, which the new output
// keeps from the old one.
const DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

Error keep_attributes(HANDLE old, HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(old, &info))
    return Error::last();
  if (!(info.dwFileAttributes & kKeptAttributes))
    return Error();
  FILE_BASIC_INFO basic = {};  // times of zero stay as they are
  basic.FileAttributes = info.dwFileAttributes & kKeptAttributes;
  if (!SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic))
    return Error::last();
  return Error();
}

}  // namespace

// The file at the output's name now is the one whose access and
// attributes are kept: of runs at once, each takes them from the last.
Error take_over_attributes(int fd, int, const OutputPlace& place) {
  HANDLE file = handle_of(fd);
  HANDLE old = INVALID_HANDLE_VALUE;
  if (place.exists) {
    old = CreateFileW(widen(place.name.c_str()).c_str(),
                      READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (old == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND)
      return Error::last();
  }
  if (old == INVALID_HANDLE_VALUE)
    return inherit_access(file);
  Error error = keep_access(old, file);
  if (!error)
    error = keep_attributes(old, file);
  CloseHandle(old);
  return error;
}

// Renamed over whatever is there now. Where the system won't (another
// volume, an old file that can't be deleted or that another program holds
// without sharing deletion for longer than the retries wait), it is
// refused, and the caller copies over the old file instead.
Step replace(const OutputPlace& place, const std::string& name) {
  std::wstring from = widen(name.c_str()), to = widen(place.name.c_str());
  Error error;
  if (posix_rename(from, to) || !(error = move_into_place(from, to, MOVEFILE_REPLACE_EXISTING)))
    return Step::done();
  int code = error.code();
  return Step::failed(error, code == ERROR_NOT_SAME_DEVICE || code == ERROR_ACCESS_DENIED ||
                                     code == ERROR_SHARING_VIOLATION
                                 ? Step::kRefused
                                 : Step::kFailed);
}

Error lock(int fd) {
  if (fd < 0)
    return Error::system(ERROR_INVALID_HANDLE);
  OVERLAPPED whole = {};
  if (!LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole))
    return Error::last();
  return Error();
}

namespace {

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
Step make_private_temp(const std::string& leaf, OutputMode mode) {
  std::wstring folder = temporary_folder();
  if (folder.empty())
    return Step::failed(Error::last());
  // Named as users know it, without the \\?\ of the long form.
  std::string where = narrow(folder.c_str() + (folder.compare(0, 4, L"\\\\?\\") == 0 ? 4 : 0));
  OwnerOnly owner_only;
  HANDLE handle = CreateFileW(
      (folder + widen(leaf.c_str())).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
      owner_only.descriptor ? &owner_only.attributes : nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    Step step = opened(handle, mode);
    step.error = step.error ? step.error.about(where) : Error();
    return step;
  }
  Error error = Error::last();
  return Step::failed(error.about(where), error.code() == ERROR_FILE_EXISTS ||
                                                  error.code() == ERROR_ALREADY_EXISTS
                                              ? Step::kTaken
                                              : Step::kFailed);
}

Step open_to_read(const OutputPlace&, const std::string& name, const FileKey& key) {
  HANDLE from = CreateFileW(widen(name.c_str()).c_str(), GENERIC_READ, kShareAll,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (from == INVALID_HANDLE_VALUE)
    return Step::failed(Error::last());
  FileKey id;
  if (!identify(from, &id) || !(id == key)) {
    CloseHandle(from);
    // Another file has taken its name.
    return Step::failed(Error::system(ERROR_FILE_NOT_FOUND));
  }
  return opened(from, OutputMode::kBinary);
}

// Clusters set aside for the file without moving its end. An allocation
// below the end would cut the file there, so only more than it has is
// asked for. A system that keeps no such room (Wine) is not held to it.
Error reserve(int fd, long long size) {
  HANDLE handle = handle_of(fd);
  FILE_STANDARD_INFO now;
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &now, sizeof now))
    return Error::last();
  if (size <= now.AllocationSize.QuadPart)
    return Error();
  FILE_ALLOCATION_INFO room;
  room.AllocationSize.QuadPart = size;
  if (SetFileInformationByHandle(handle, FileAllocationInfo, &room, sizeof room))
    return Error();
  Error error = Error::last();
  switch (error.code()) {
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return Error();
    default:
      return error;
  }
}

void remove_if_ours(const OutputPlace&, const std::string& name,
                    const FileKey& ours) {
  ::remove_if_ours(widen(name.c_str()), ours);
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
