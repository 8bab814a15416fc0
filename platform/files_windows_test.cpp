// What only Windows does to an output: another program holding it, the
// read-only attribute, access lists, runs at once, and the system's words.
#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files_fixture.h"
#include "input_file.h"
#include "new_file.h"
#include "output_file.h"
#include "output_steps.h"
#include "system_error.h"
#include "windows_files.h"

namespace steps = output_steps;

#ifdef PLATFORM_TESTS_WRAP_FILE_INFORMATION
// The room set aside for a file (FileAllocationInfo) as NTFS keeps it,
// where the system keeps none (Wine): less than the file's end cuts the
// file there. A test may have it refused instead, as a full disk does.
namespace {
DWORD g_allocation_error = ERROR_SUCCESS;
}  // namespace

extern "C" {
// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker's names
extern decltype(&SetFileInformationByHandle) __real___imp_SetFileInformationByHandle;

static BOOL WINAPI allocate_as_ntfs(HANDLE file, FILE_INFO_BY_HANDLE_CLASS what,
                                    LPVOID info, DWORD size) {
  auto real = __real___imp_SetFileInformationByHandle;
  if (what != FileAllocationInfo)
    return real(file, what, info, size);
  if (g_allocation_error != ERROR_SUCCESS) {
    SetLastError(g_allocation_error);
    return FALSE;
  }
  if (real(file, what, info, size))
    return TRUE;
  if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED)
    return FALSE;
  LARGE_INTEGER end;
  FILE_END_OF_FILE_INFO cut;
  cut.EndOfFile = static_cast<FILE_ALLOCATION_INFO*>(info)->AllocationSize;
  if (!GetFileSizeEx(file, &end))
    return FALSE;
  return cut.EndOfFile.QuadPart >= end.QuadPart ||
         real(file, FileEndOfFileInfo, &cut, sizeof cut);
}

// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker's names
decltype(&SetFileInformationByHandle) __wrap___imp_SetFileInformationByHandle =
    allocate_as_ntfs;
}
#endif

namespace {

// The bytes that run n of several at once writes: long enough that the
// runs overlap, and each of its own length.
std::string output_of_run(int n) {
  return std::string(static_cast<std::size_t>(300000 + 1000 * n),
                     static_cast<char>('a' + n));
}

const wchar_t kRunVariable[] = L"PLATFORM_UNIT_TESTS_RUN";

// The test program doubles as one of several runs at once: started with
// PLATFORM_UNIT_TESTS_RUN=N|FOLDER it writes run N's bytes from FOLDER\in
// to FOLDER\out, and ends at once, with status 0 where that succeeded.
// NOLINTNEXTLINE(cert-err58-cpp): before any test; a throw ends the program
const bool kIsARun = [] {
  std::vector<wchar_t> value(32768);
  DWORD n = GetEnvironmentVariableW(kRunVariable, value.data(),
                                    static_cast<DWORD>(value.size()));
  if (n == 0 || n >= value.size())
    return false;
  std::wstring run(value.data(), n);
  std::wstring::size_type bar = run.find(L'|');
  std::wstring folder = run.substr(bar + 1);
  std::string in_path(folder.begin(), folder.end()), out_path = in_path;
  in_path += "\\in";
  out_path += "\\out";
  int number = std::stoi(run.substr(0, bar));
  std::string bytes = output_of_run(number);
  InputFile in;
  OutputFile out;
  bool ok = in.open(in_path.c_str(), out_path.c_str()) &&
            out.open(out_path.c_str(), in, OutputMode::kBinary) == OpenResult::kOpened &&
            out.write(bytes.data(), bytes.size()) && out.close();
  ExitProcess(ok ? 0 : 1);
}();

// The system's words for error, as a failure gives them.
std::string words(DWORD error) {
  SetLastError(error);
  return system_error_text();
}

std::wstring wide(const std::string& narrow) {
  return std::wstring(narrow.begin(), narrow.end());
}

// A file's access list, as SDDL: "D:P(A;;FA;;;S-1-5-...)".
std::wstring access_of(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  if (GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return L"(unreadable)";
  wchar_t* text = nullptr;
  std::wstring sddl = L"(unconvertible)";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    sddl = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return sddl;
}

bool set_access(const std::string& path, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  bool ok = GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) &&
            GetSecurityDescriptorControl(descriptor, &control, &revision);
  SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                       ? PROTECTED_DACL_SECURITY_INFORMATION
                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
  ok = ok && SetNamedSecurityInfoW(const_cast<wchar_t*>(wide(path).c_str()),
                                   SE_FILE_OBJECT, what, nullptr, nullptr, dacl,
                                   nullptr) == ERROR_SUCCESS;
  LocalFree(descriptor);
  return ok;
}

// The user who runs the tests, as SDDL names a user.
std::wstring user_sid() {
  HANDLE token;
  char buffer[256];
  DWORD size = 0;
  wchar_t* sid = nullptr;
  std::wstring text;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
      text = sid;
      LocalFree(sid);
    }
    CloseHandle(token);
  }
  return text;
}

// Whether the file system keeps access lists (NTFS; not Wine's): one set
// on a new file at path reads back as it was set.
bool keeps_access_lists(const std::string& path, const std::wstring& sddl) {
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  CloseHandle(file);
  return set_access(path, sddl) && access_of(path) == sddl;
}

// Held by another program: reading and writing shared, deletion not (as
// any C runtime's fopen holds a file).
HANDLE hold(const std::string& path) {
  return CreateFileW(wide(path).c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

using WindowsFilesTest = FilesFixture;

// A virus scanner or an indexer opens the old output without delete
// sharing while the run writes, and lets go a moment later: the new file
// still takes its place.
TEST_F(WindowsFilesTest, OutputHeldForAMomentIsStillReplaced) {
  put("out", "old");
  OutputFile out;
  opened(out, out_).write("new", 3);
  HANDLE held = hold(out_);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    Sleep(300);
    CloseHandle(held);
  });
  EXPECT_TRUE(out.close());
  release.join();
  EXPECT_EQ(text("out"), "new");
  EXPECT_EQ(listing(), "in out ");
}

// Held as the run starts: the output is still made new beside it, not
// written in place, so that a failure or Ctrl-C leaves it whole.
TEST_F(WindowsFilesTest, OutputHeldAtTheStartIsNeverWrittenInPlace) {
  for (bool complete : {false, true}) {
    put("out", "old");
    HANDLE held = hold(out_);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    OutputFile out;
    opened(out, out_).write("new", 3);
    EXPECT_EQ(text("out"), "old");
    std::thread release([held] {
      Sleep(300);
      CloseHandle(held);
    });
    if (complete)
      EXPECT_TRUE(out.close());
    else
      out.discard();
    release.join();
    EXPECT_EQ(text("out"), complete ? "new" : "old");
    EXPECT_EQ(listing(), "in out ");
  }
}

// Held all along, the old file can't be renamed over: the complete output
// is copied over it instead, under the lock, and nothing of its longer
// old text is left. The holder reads the new bytes.
TEST_F(WindowsFilesTest, OutputHeldAllAlongIsCopiedOverWhole) {
  put("out", "an old output, longer than the new one");
  HANDLE held = hold(out_);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  OutputFile out;
  opened(out, out_).write("new\n", 4);
  EXPECT_TRUE(out.close()) << out.reason();
  char buf[64];
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(held, buf, sizeof buf, &got, nullptr));
  CloseHandle(held);
  EXPECT_EQ(std::string(buf, got), "new\n");
  EXPECT_EQ(text("out"), "new\n");
  EXPECT_EQ(listing(), "in out ");
}

// --compare where another program holds the old output all along, and a
// rename can't replace it: the bytes it already holds are left as they
// are, its time unmoved; others are copied over it as without the option.
// The bytes compared are those on the disk, a text output's CR LF too.
TEST_F(WindowsFilesTest, SameBytesHeldByAnotherProgramAreLeft) {
  struct Row {
    const char* old_bytes;
    OutputMode mode;
    bool left;
  } rows[] = {
      {"the output\r\n", OutputMode::kText, true},
      {"the output\n", OutputMode::kText, false},
      {"the output\n", OutputMode::kBinary, true},
      {"the output\r\n", OutputMode::kBinary, false},
  };
  for (const Row& row : rows) {
    put("out", row.old_bytes);
    const auto an_hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(out_, an_hour_ago);
    HANDLE held = hold(out_);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    OutputFile out;
    ASSERT_EQ(out.open(out_.c_str(), *in_, row.mode, IfSame::kLeave), OpenResult::kOpened);
    ASSERT_TRUE(out.write("the output\n", 11));
    EXPECT_TRUE(out.close()) << out.reason();
    CloseHandle(held);
    EXPECT_EQ(text("out"), row.mode == OutputMode::kText ? "the output\r\n" : "the output\n")
        << row.old_bytes;
    EXPECT_EQ(std::filesystem::last_write_time(out_) == an_hour_ago, row.left) << row.old_bytes;
    EXPECT_EQ(listing(), "in out ");
  }
}

#ifdef PLATFORM_TESTS_WRAP_FILE_INFORMATION
// Copied over in place, the old file is given room for the new bytes before
// the first of them is written: a disk too full for them leaves it as it
// was, and says so.
TEST_F(WindowsFilesTest, FullDiskBeforeACopyInPlaceLeavesTheOldFile) {
  put("out", "the old output");
  HANDLE held = hold(out_);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string bytes(100000, 'n');  // more than the old file's clusters
  OutputFile out;
  opened(out, out_).write(bytes.data(), bytes.size());
  g_allocation_error = ERROR_DISK_FULL;
  EXPECT_FALSE(out.close());
  g_allocation_error = ERROR_SUCCESS;
  CloseHandle(held);
  EXPECT_EQ(out.reason(), words(ERROR_DISK_FULL));
  EXPECT_EQ(text("out"), "the old output");
  EXPECT_EQ(listing(), "in out ");
}

// Room asked for never changes the file's bytes or its end, whatever the
// length; a file system that keeps no room is no failure.
TEST_F(WindowsFilesTest, ReservingRoomChangesNothing) {
  struct Case {
    long long size;
    DWORD error;  // the file system's answer
    bool reserved;
  } cases[] = {
      {10, ERROR_SUCCESS, true},  // less than the file has
      {1 << 20, ERROR_SUCCESS, true},
      {1 << 20, ERROR_CALL_NOT_IMPLEMENTED, true},
      {1 << 20, ERROR_DISK_FULL, false},
  };
  std::string old(50000, 'o');
  for (const Case& c : cases) {
    put("out", old);
    int fd = _wopen(wide(out_).c_str(), _O_RDWR | _O_BINARY);
    ASSERT_GE(fd, 0);
    g_allocation_error = c.error;
    Error error = steps::reserve(fd, c.size);
    EXPECT_EQ(!error, c.reserved) << c.size << ", " << c.error;
    if (!c.reserved) {
      EXPECT_EQ(error.code(), static_cast<int>(c.error));
    }
    g_allocation_error = ERROR_SUCCESS;
    _close(fd);
    EXPECT_EQ(text("out"), old) << c.size << ", " << c.error;
  }
}
#endif

// The read-only attribute is the user's word that the file is not to be
// written: refused at the start, for the system's reason, and kept.
TEST_F(WindowsFilesTest, ReadOnlyOutputIsRefusedAndStaysReadOnly) {
  put("out", "old");
  std::wstring name = wide(out_);
  ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
  OutputFile out;
  EXPECT_EQ(out.open(out_.c_str(), *in_, OutputMode::kBinary), OpenResult::kFailed);
  EXPECT_EQ(out.reason(), words(ERROR_ACCESS_DENIED));
  EXPECT_EQ(text("out"), "old");
  EXPECT_EQ(listing(), "in out ");
  DWORD attributes = GetFileAttributesW(name.c_str());
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Each failure gives the system's words for its own error, without the
// period and line end that end them, or the run's own reason.
TEST_F(WindowsFilesTest, FailuresGiveTheSystemsReason) {
  InputFile missing;
  EXPECT_FALSE(missing.open(path("missing").c_str(), out_.c_str()));
  EXPECT_EQ(missing.reason(), words(ERROR_FILE_NOT_FOUND));
  InputFile folder;
  EXPECT_FALSE(folder.open(dir_.string().c_str(), out_.c_str()));
  EXPECT_EQ(folder.reason(), words(ERROR_ACCESS_DENIED));

  OutputFile no_folder;
  EXPECT_EQ(no_folder.open(path("no\\out").c_str(), *in_, OutputMode::kBinary),
            OpenResult::kFailed);
  EXPECT_EQ(no_folder.reason(), words(ERROR_PATH_NOT_FOUND));
  OutputFile input;
  EXPECT_EQ(input.open(path("in").c_str(), *in_, OutputMode::kBinary),
            OpenResult::kIsInput);
  EXPECT_EQ(input.reason(), "it is the input file");

  for (DWORD error : std::initializer_list<DWORD>{
           ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL}) {
    std::string text = words(error);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
    EXPECT_NE(text.back(), ' ') << text;
  }
  SetLastError(ERROR_SUCCESS);  // a C runtime error that the system never saw
  errno = EDOM;
  EXPECT_EQ(system_error_text(), std::strerror(EDOM));
}

// Of runs at once on one output, each succeeds, and the output is the
// whole of the one put in place last: whatever file is at the name then,
// the other runs' included, is replaced.
TEST_F(WindowsFilesTest, RunsAtOnceEachPutTheirOutputInPlace) {
  for (bool existed : {false, true}) {
    if (existed)
      put("out", "old");
    OutputFile runs[4];
    for (int n = 0; n < 4; ++n) {
      std::string bytes = output_of_run(n).substr(0, 10 + static_cast<unsigned>(n));
      ASSERT_TRUE(opened(runs[n], out_).write(bytes.data(), bytes.size()));
    }
    for (int n = 0; n < 4; ++n) {
      EXPECT_TRUE(runs[n].close()) << n << ": " << runs[n].reason();
      EXPECT_EQ(text("out"), output_of_run(n).substr(0, 10 + static_cast<unsigned>(n)));
    }
    EXPECT_EQ(listing(), "in out ");
  }
}

// The same with processes, as make -j starts them.
TEST_F(WindowsFilesTest, ProcessesAtOnceAllSucceed) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const int kRuns = 6;
  for (int round = 0; round < 2; ++round) {
    put("out", "old");
    std::vector<PROCESS_INFORMATION> runs;
    std::vector<HANDLE> handles;
    for (int n = 0; n < kRuns; ++n) {
      std::wstring run = std::to_wstring(n) + L"|" + wide(dir_.string());
      SetEnvironmentVariableW(kRunVariable, run.c_str());
      std::wstring command = L"\"" + std::wstring(self) + L"\"";
      STARTUPINFOW start = {};
      start.cb = sizeof start;
      PROCESS_INFORMATION info = {};
      ASSERT_TRUE(CreateProcessW(self, &command[0], nullptr, nullptr, FALSE, 0,
                                 nullptr, nullptr, &start, &info));
      CloseHandle(info.hThread);
      runs.push_back(info);
      handles.push_back(info.hProcess);
    }
    SetEnvironmentVariableW(kRunVariable, nullptr);
    DWORD waited = WaitForMultipleObjects(static_cast<DWORD>(handles.size()),
                                          handles.data(), TRUE, 60000);
    EXPECT_NE(waited, WAIT_TIMEOUT);
    int finished = -1;
    for (int n = 0; n < kRuns; ++n) {
      DWORD status = 1;
      if (waited == WAIT_TIMEOUT)
        TerminateProcess(handles[static_cast<unsigned>(n)], 1);
      WaitForSingleObject(handles[static_cast<unsigned>(n)], 10000);
      GetExitCodeProcess(handles[static_cast<unsigned>(n)], &status);
      CloseHandle(handles[static_cast<unsigned>(n)]);
      EXPECT_EQ(status, 0u) << "run " << n;
      if (text("out") == output_of_run(n))
        finished = n;
    }
    EXPECT_GE(finished, 0) << "the output is no run's whole output";
    EXPECT_EQ(listing(), "in out ");
  }
}

// The private copy of the in-place route: shared with nobody, gone once
// closed, and copied over as the bytes it holds (its line ends already
// made), from its start.
TEST_F(WindowsFilesTest, PrivateCopyIsNobodysAndCopiedAsItsBytes) {
  steps::Step made = steps::make_private_temp(partial_name(), OutputMode::kText);
  ASSERT_EQ(made.what, steps::Step::kDone);
  int temp = made.fd;
  ASSERT_FALSE(steps::write_all(temp, "a\nb\n", 4));
  wchar_t name[32768];
  DWORD size = GetFinalPathNameByHandleW(
      handle_of(temp), name, 32768, 0);
  ASSERT_GT(size, 0u);
  HANDLE other = CreateFileW(name, GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  if (other != INVALID_HANDLE_VALUE)
    CloseHandle(other);

  put("out", "old");
  int to = _wopen(wide(out_).c_str(), _O_WRONLY | _O_TEXT);
  ASSERT_GE(to, 0);
  char bytes[16];
  std::size_t got = 0;
  EXPECT_FALSE(steps::seek_start(temp));
  EXPECT_FALSE(steps::read_raw(temp, bytes, sizeof bytes, &got));
  EXPECT_FALSE(steps::write_raw(to, bytes, got));
  _close(to);
  EXPECT_EQ(text("out"), "a\r\nb\r\n");
  EXPECT_FALSE(steps::close_fd(&temp));
  EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
}

// A path longer than 260 characters, as the input and as the output: every
// file is opened by its full \\?\ form, so no long-path setting is needed.
TEST_F(WindowsFilesTest, PathsLongerThanMaxPath) {
  std::vector<std::wstring> folders;
  std::string deep = dir_.string();
  while (deep.size() < 300) {
    deep += "\\" + std::string(60, 'd');
    folders.push_back(L"\\\\?\\" + wide(deep));
    ASSERT_TRUE(CreateDirectoryW(folders.back().c_str(), nullptr));
  }
  std::string in = deep + "\\in", out = deep + "\\out";
  HANDLE file = CreateFileW((L"\\\\?\\" + wide(in)).c_str(), GENERIC_WRITE, 0,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  {
    InputFile input;
    ASSERT_TRUE(input.open(in.c_str(), out.c_str())) << input.reason();
    for (int pass = 0; pass < 2; ++pass) {  // made, then replaced
      OutputFile output;
      ASSERT_EQ(output.open(out.c_str(), input, OutputMode::kBinary),
                OpenResult::kOpened)
          << output.reason();
      EXPECT_TRUE(output.write("new", 3));
      EXPECT_TRUE(output.close()) << output.reason();
    }
    OutputFile again;
    EXPECT_EQ(again.open(in.c_str(), input, OutputMode::kBinary),
              OpenResult::kIsInput);
  }
  // The fixture removes its folder by short paths: these go first.
  for (const std::string& name : {in, out})
    EXPECT_TRUE(DeleteFileW((L"\\\\?\\" + wide(name)).c_str())) << name;
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
    RemoveDirectoryW(folder->c_str());
}

// A file system that keeps access lists (NTFS; not Wine's): a replaced
// output keeps its own, private or inherited, and a new one gets what its
// folder gives.
TEST_F(WindowsFilesTest, AccessListsAreKept) {
  std::wstring me = user_sid();
  ASSERT_FALSE(me.empty());
  std::wstring private_list = L"D:P(A;;FA;;;" + me + L")";
  if (!keeps_access_lists(path("probe"), private_list))
    GTEST_SKIP() << "this file system keeps no access lists";
  // The folder gives every file in it: read to everyone, all to the user.
  ASSERT_TRUE(set_access(dir_.string(), L"D:P(A;OICI;FR;;;WD)(A;OICI;FA;;;" + me + L")"));
  put("inherited", "");
  ASSERT_TRUE(set_access(path("inherited"), L"D:(A;;FW;;;BU)"));
  std::wstring inherited_list = access_of(path("inherited"));
  ASSERT_NE(inherited_list.find(L"ID;"), std::wstring::npos) << inherited_list;
  put("private", "");
  ASSERT_TRUE(set_access(path("private"), private_list));
  put("fresh", "");

  for (const char* name : {"private", "inherited", "new"}) {
    std::wstring before = name == std::string("new") ? access_of(path("fresh"))
                                                     : access_of(path(name));
    OutputFile out;
    opened(out, path(name)).write("new", 3);
    ASSERT_TRUE(out.close()) << out.reason();
    EXPECT_EQ(access_of(path(name)), before) << name;
  }
}

// Where no new file can be made beside the output (a folder that refuses
// it: not shown under Wine, which keeps no access lists), the output goes
// to a private copy first; a run that fails before the copy leaves the
// old file as it was, and a complete one leaves exactly its own bytes.
TEST_F(WindowsFilesTest, InPlaceOutputChangesOnlyWhenComplete) {
  put("out", "an old output, longer than the new one");
  std::wstring me = user_sid();
  ASSERT_FALSE(me.empty());
  // Files may not be added; those in it keep what they had.
  ASSERT_TRUE(set_access(dir_.string(), L"D:P(D;;0x2;;;" + me + L")(A;OICI;FA;;;" +
                                            me + L")(A;OICI;FA;;;WD)"));
  HANDLE probe = CreateFileW(wide(path("probe")).c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    GTEST_SKIP() << "this file system keeps no access lists";
  }
  for (bool complete : {false, true}) {
    OutputFile out;
    opened(out, out_).write("new\n", 4);
    EXPECT_EQ(text("out"), "an old output, longer than the new one");
    if (complete)
      EXPECT_TRUE(out.close()) << out.reason();
    else
      out.discard();
    EXPECT_EQ(text("out"), complete ? "new\n" : "an old output, longer than the new one");
    EXPECT_EQ(listing(), "in out ");
  }
  set_access(dir_.string(), L"D:AI(A;OICI;FA;;;" + me + L")");
}

// A new output gets what a plain CreateFileW gives a file in its folder:
// the folder's inheritable entries, else the token's default list (not
// shown under Wine, which keeps no access lists).
TEST_F(WindowsFilesTest, NewOutputGetsWhatAPlainNewFileGets) {
  std::wstring me = user_sid();
  ASSERT_FALSE(me.empty());
  std::wstring private_list = L"D:P(A;;FA;;;" + me + L")";
  if (!keeps_access_lists(path("probe"), private_list))
    GTEST_SKIP() << "this file system keeps no access lists";
  for (const std::wstring& folder : {L"D:P(A;OICI;FA;;;" + me + L")(A;OICI;FR;;;WD)",
                                     private_list}) {
    ASSERT_TRUE(set_access(dir_.string(), folder));
    put("plain", "");
    OutputFile out;
    opened(out, path("new")).write("new", 3);
    ASSERT_TRUE(out.close()) << out.reason();
    EXPECT_EQ(access_of(path("new")), access_of(path("plain"))) << folder;
    for (const char* name : {"plain", "new"})
      DeleteFileW(wide(path(name)).c_str());
  }
}

}  // namespace
