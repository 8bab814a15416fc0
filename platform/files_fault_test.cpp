// Failures that file systems give rarely (NFS, FUSE, a mount point), made
// at will: the test is linked with --wrap for these calls, so each can be
// failed once.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file_key.h"
#include "input_file.h"
#include "output_file.h"
#include "files_fixture.h"

namespace fs = std::filesystem;

extern "C" {
int __real_openat(int dir, const char* path, int flags, ...);
int __real_openat64(int dir, const char* path, int flags, ...);
int __real_close(int fd);
ssize_t __real_write(int fd, const void* buf, size_t n);
int __real_renameat(int from_dir, const char* from, int to_dir, const char* to);
int __real_fdatasync(int fd);
off_t __real_lseek(int fd, off_t offset, int whence);
off64_t __real_lseek64(int fd, off64_t offset, int whence);
ssize_t __real_read(int fd, void* buf, size_t n);
int __real_ftruncate(int fd, off_t size);
int __real_ftruncate64(int fd, off64_t size);
int __real_fcntl(int fd, int command, ...);
int __real_fcntl64(int fd, int command, ...);
#ifdef __USE_TIME_BITS64
int __real___fcntl_time64(int fd, int command, ...);
#endif
}

namespace {

// Each runs, once, in place of the next call of its kind (next_out_close:
// of the next close of the watched file).
std::function<int()> next_close, next_rename, next_sync, next_lock;
std::function<int()> next_seek, next_read, next_cut, next_out_close;
// "sync " and "rename ", in the order they came; for the watched file
// "sync out ", "cut out " (ftruncate) and "close out ".
std::string events;
// The file whose calls are told apart in events, once watch() names it.
bool watching = false;
struct stat watched;
std::function<ssize_t()> next_write;
int writes_to_pass = 0;  // writes that go through before next_write runs
bool unnamed_files = true;  // false: as on a file system without them
bool new_files_refused = false;  // as in a folder the user may not write
// Runs, once, just before the next file is made by name: another program
// taking that name first.
std::function<void(int dir, const char* name)> next_new_name;
// Runs, once, just before the next file that is there is opened to be
// written: another program changing what its name leads to.
std::function<void(int dir, const char* name)> next_write_open;
// Runs, once, just before the next file is opened to be read alone (no
// folder): another program changing it first, or, returning false with
// errno set, the open failing.
std::function<bool(int dir, const char* name)> next_read_open;
// Of the next read of the watched file, once out_reads_to_pass of them
// have gone through.
std::function<int()> next_out_read;
int out_reads_to_pass = 0;
// Each file opened to be written, by its key.
std::vector<FileKey> opened_to_write;

void watch(const std::string& path) { watching = stat(path.c_str(), &watched) == 0; }

bool is_watched(int fd) {
  struct stat st;
  return watching && fstat(fd, &st) == 0 && st.st_dev == watched.st_dev &&
         st.st_ino == watched.st_ino;
}

// A hook may set the next one, of its own kind too.
template <typename F>
bool take(F& hook, decltype(hook())* result) {
  if (!hook)
    return false;
  F now = hook;
  hook = nullptr;
  *result = now();
  return true;
}

}  // namespace

namespace {

int opened_unless_refused(int (*real)(int, const char*, int, ...), int dir,
                          const char* path, int flags, mode_t mode) {
  if (!unnamed_files && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if (new_files_refused && ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)) {
    errno = EACCES;
    return -1;
  }
  if ((flags & O_CREAT) && next_new_name) {
    auto hook = next_new_name;
    next_new_name = nullptr;
    hook(dir, path);
  }
  bool writes = (flags & O_ACCMODE) != O_RDONLY;
  if (writes && !(flags & O_CREAT) && (flags & O_TMPFILE) != O_TMPFILE && next_write_open) {
    auto hook = next_write_open;
    next_write_open = nullptr;
    hook(dir, path);
  }
  bool reads = (flags & O_ACCMODE) == O_RDONLY && !(flags & O_DIRECTORY);
  if (reads && next_read_open) {
    auto hook = next_read_open;
    next_read_open = nullptr;
    if (!hook(dir, path))
      return -1;
  }
  int fd = real(dir, path, flags, mode);
  struct stat st;
  if (fd >= 0 && writes && fstat(fd, &st) == 0)
    opened_to_write.push_back(key_of_stat(st));
  return fd;
}

}  // namespace

// With 64-bit file offsets the C library's openat may be openat64: both
// are wrapped.
#define OPENAT_WRAPPER(wrap, real)                                        \
  extern "C" int wrap(int dir, const char* path, int flags, ...) {        \
    va_list args;                                                         \
    va_start(args, flags);                                                \
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0; \
    va_end(args);                                                         \
    return opened_unless_refused(real, dir, path, flags, mode);           \
  }
OPENAT_WRAPPER(__wrap_openat, __real_openat)
OPENAT_WRAPPER(__wrap_openat64, __real_openat64)

// The descriptor is closed all the same, before the hook runs, as a
// failed close does.
extern "C" int __wrap_close(int fd) {
  bool out = is_watched(fd);
  if (out)
    events += "close out ";
  int status = __real_close(fd);
  int result;
  if (out && take(next_out_close, &result))
    return result;
  return take(next_close, &result) ? result : status;
}

extern "C" ssize_t __wrap_write(int fd, const void* buf, size_t n) {
  ssize_t result;
  if (next_write && writes_to_pass > 0) {
    --writes_to_pass;
    return __real_write(fd, buf, n);
  }
  return take(next_write, &result) ? result : __real_write(fd, buf, n);
}

extern "C" int __wrap_renameat(int from_dir, const char* from, int to_dir,
                               const char* to) {
  int result;
  events += "rename ";
  return take(next_rename, &result) ? result
                                    : __real_renameat(from_dir, from, to_dir, to);
}

extern "C" int __wrap_fdatasync(int fd) {
  int result;
  events += is_watched(fd) ? "sync out " : "sync ";
  return take(next_sync, &result) ? result : __real_fdatasync(fd);
}

// With 64-bit file offsets the C library's lseek and ftruncate may be the
// 64-bit ones: each is wrapped.
#define SEEK_WRAPPER(wrap, real, offset_t)                                \
  extern "C" offset_t wrap(int fd, offset_t offset, int whence) {         \
    int result;                                                           \
    return take(next_seek, &result) ? result : real(fd, offset, whence);  \
  }
SEEK_WRAPPER(__wrap_lseek, __real_lseek, off_t)
SEEK_WRAPPER(__wrap_lseek64, __real_lseek64, off64_t)

#define CUT_WRAPPER(wrap, real, offset_t)                       \
  extern "C" int wrap(int fd, offset_t size) {                  \
    if (is_watched(fd))                                         \
      events += "cut out ";                                     \
    int result;                                                 \
    return take(next_cut, &result) ? result : real(fd, size);   \
  }
CUT_WRAPPER(__wrap_ftruncate, __real_ftruncate, off_t)
CUT_WRAPPER(__wrap_ftruncate64, __real_ftruncate64, off64_t)

extern "C" ssize_t __wrap_read(int fd, void* buf, size_t n) {
  int result;
  if (next_out_read && is_watched(fd) && out_reads_to_pass-- <= 0 &&
      take(next_out_read, &result))
    return result;
  return take(next_read, &result) ? result : __real_read(fd, buf, n);
}

// With 64-bit file offsets the C library's fcntl may be fcntl64, and with
// 64-bit times on a 32-bit system __fcntl_time64: each is wrapped. Only a lock that waits is failed: the others pass through.
#define FCNTL_WRAPPER(wrap, real)                                       \
  extern "C" int wrap(int fd, int command, ...) {                       \
    va_list args;                                                       \
    va_start(args, command);                                            \
    void* arg = va_arg(args, void*);                                    \
    va_end(args);                                                       \
    int result;                                                         \
    if ((command == F_OFD_SETLKW || command == F_SETLKW) && take(next_lock, &result)) \
      return result;                                                    \
    return real(fd, command, arg);                                      \
  }
FCNTL_WRAPPER(__wrap_fcntl, __real_fcntl)
FCNTL_WRAPPER(__wrap_fcntl64, __real_fcntl64)
#ifdef __USE_TIME_BITS64
FCNTL_WRAPPER(__wrap___fcntl_time64, __real___fcntl_time64)
#endif

namespace {

using FaultTest = FilesFixture;

// A close that reports lost bytes: the new file goes, the old one stays.
TEST_F(FaultTest, FailedCloseLeavesTheOutputAsItWas) {
  put("out", "the old output");
  OutputFile out;
  opened(out, out_).write("cut", 3);
  next_close = [] { errno = EIO; return -1; };
  EXPECT_FALSE(out.close());
  EXPECT_EQ(out.reason(), std::strerror(EIO));
  EXPECT_EQ(text("out"), "the old output");
  EXPECT_EQ(listing(), "in out ");
}

// A replacing output is on the disk before it takes the name, so that a
// power cut leaves the old file or the new one; if it can't be synced,
// the old one stays.
TEST_F(FaultTest, ReplacingOutputIsSyncedBeforeItsRename) {
  put("out", "the old output");
  {
    OutputFile out;
    opened(out, out_).write("new", 3);
    events.clear();
    EXPECT_TRUE(out.close());
    EXPECT_EQ(events, "sync rename ");
  }
  OutputFile out;
  opened(out, out_).write("cut", 3);
  next_sync = [] { errno = EIO; return -1; };
  EXPECT_FALSE(out.close());
  EXPECT_EQ(out.reason(), std::strerror(EIO));
  EXPECT_EQ(text("out"), "new");
  EXPECT_EQ(listing(), "in out ");
}

// A file system that can't sync a file at all (EINVAL) or is read-only
// to syncs (EROFS) has nothing to wait for: the output still takes the
// name.
TEST_F(FaultTest, OutputThatCantBeSyncedStillReplaces) {
  for (int error : {EINVAL, EROFS}) {
    put("out", "the old output");
    OutputFile out;
    opened(out, out_).write("new", 3);
    next_sync = [error] { errno = error; return -1; };
    EXPECT_TRUE(out.close()) << std::strerror(error);
    EXPECT_EQ(text("out"), "new") << std::strerror(error);
    EXPECT_EQ(listing(), "in out ");
  }
}

// A file that took the new file's name meanwhile is not ours: giving up
// leaves it.
TEST_F(FaultTest, GivingUpLeavesAFileThatIsNoLongerOurs) {
  unnamed_files = false;
  OutputFile out;
  opened(out, out_).write("new", 3);
  std::string made;
  for (const auto& entry : fs::directory_iterator(dir_))
    if (entry.path().filename().string().rfind(".partial-", 0) == 0)
      made = entry.path().string();
  ASSERT_FALSE(made.empty());
  put("other", "the user's");
  fs::rename(path("other"), made);
  out.discard();
  EXPECT_EQ(text(fs::path(made).filename().string().c_str()), "the user's");
  unnamed_files = true;
}

// A file mounted on its own, or in a sticky folder, can't be renamed over:
// its bytes are copied into it instead. Where there was none, there is
// nothing to copy into: the run fails, saying why, and leaves nothing.
TEST_F(FaultTest, RefusedRenameCopiesIntoPlace) {
  for (int error : {EBUSY, EXDEV, EPERM, EACCES}) {
    put("out", "an old and longer output");
    OutputFile out;
    opened(out, out_).write("new", 3);
    next_rename = [error] { errno = error; return -1; };
    EXPECT_TRUE(out.close()) << std::strerror(error);
    EXPECT_EQ(text("out"), "new") << std::strerror(error);
    EXPECT_EQ(listing(), "in out ");
  }
  OutputFile fresh;
  opened(fresh, path("fresh")).write("new", 3);
  next_rename = [] { errno = EBUSY; return -1; };
  EXPECT_FALSE(fresh.close());
  EXPECT_EQ(fresh.reason(), std::strerror(EBUSY));
  EXPECT_EQ(listing(), "in out ");
}

// If even the copy fails, the old bytes are gone: what is left is emptied
// and removed, never left cut off, not even under another link.
TEST_F(FaultTest, FailedCopyIntoPlaceLeavesNoCutOffOutput) {
  put("out", "an old and longer output");
  fs::create_hard_link(out_, path("other"));
  const std::string big(200000, 'x');  // more than one write's worth
  OutputFile out;
  opened(out, out_).write(big.data(), big.size());
  next_rename = [] { errno = EBUSY; return -1; };
  writes_to_pass = 1;
  next_write = [] { errno = ENOSPC; return ssize_t{-1}; };
  EXPECT_FALSE(out.close());
  EXPECT_EQ(out.reason(), std::strerror(ENOSPC));
  EXPECT_EQ(listing(), "in other ");
  EXPECT_EQ(text("other"), "");
}

// A signal that comes as the copy fails ends the run as discard() would
// have: the old file, cut off, is emptied under every link and removed.
using FaultDeathTest = FilesFixture;
TEST_F(FaultDeathTest, SignalAsTheCopyFailsLeavesNoCutOffOutput) {
#ifdef __i386__
  if (getenv("OPGRAB_WORDFLIP_EMULATED"))
    GTEST_SKIP() << "qemu-i386 never delivers a signal that the process sent "
                    "itself while it was held (the child waits for ever)";
#endif
  put("out", "an old and longer output");
  fs::create_hard_link(out_, path("other"));
  const std::string big(200000, 'x');
  EXPECT_EXIT(
      {
        OutputFile out;
        opened(out, out_).write(big.data(), big.size());
        next_rename = [] { errno = EBUSY; return -1; };
        writes_to_pass = 1;
        next_write = [] {
          kill(getpid(), SIGTERM);  // held until the copy has failed
          errno = ENOSPC;
          return ssize_t{-1};
        };
        out.close();
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(listing(), "in other ");
  EXPECT_EQ(text("other"), "");
}

// In a folder that takes no new file, the output is made privately and
// copied over the old file only once it is on the disk; a copy whose
// close reports lost bytes is given up like any other failed copy.
TEST_F(FaultTest, InPlaceOutputCountsOnlyOnceSyncedAndClosed) {
  new_files_refused = true;
  put("out", "the old output");
  {
    OutputFile out;
    opened(out, out_).write("new", 3);
    next_sync = [] { errno = EIO; return -1; };
    EXPECT_FALSE(out.close());
    EXPECT_EQ(out.reason(), std::strerror(EIO));
    EXPECT_EQ(text("out"), "the old output");
    EXPECT_EQ(listing(), "in out ");
  }
  {
    OutputFile out;
    opened(out, out_).write("new", 3);
    next_sync = [] {
      next_close = [] { errno = EIO; return -1; };  // the copy's
      return 0;
    };
    EXPECT_FALSE(out.close());
    EXPECT_EQ(out.reason(), std::strerror(EIO));
    EXPECT_EQ(listing(), "in ");
  }
  put("out", "the old output");
  OutputFile out;
  opened(out, out_).write("new", 3);
  EXPECT_TRUE(out.close());
  EXPECT_EQ(text("out"), "new");
  EXPECT_EQ(listing(), "in out ");
  new_files_refused = false;
}

// A copy in place that can't seek to or read the first block of the
// complete output has changed nothing of the old file, under any of its
// names; an interrupted seek or read is tried again.
TEST_F(FaultTest, InPlaceCopyChangesNothingBeforeItsFirstBlockIsRead) {
  new_files_refused = true;
  put("out", "the old output");
  fs::create_hard_link(out_, path("other"));
  for (auto* hook : {&next_seek, &next_read}) {
    for (int error : {EIO, ENOSPC, EINTR}) {
      const char* call = hook == &next_seek ? "lseek: " : "read: ";
      bool retried = error == EINTR;
      OutputFile out;
      opened(out, out_).write("new", 3);
      *hook = [error] { errno = error; return -1; };
      EXPECT_EQ(out.close(), retried) << call << std::strerror(error);
      EXPECT_EQ(out.reason(), retried ? "" : std::strerror(error)) << call;
      const std::string now = retried ? "new" : "the old output";
      EXPECT_EQ(text("out"), now) << call << std::strerror(error);
      EXPECT_EQ(text("other"), now) << call << std::strerror(error);
      EXPECT_EQ(listing(), "in other out ") << call << std::strerror(error);
      *hook = nullptr;
      put("out", "the old output");
    }
  }
  new_files_refused = false;
}

// An output copied in place counts only once it is on the disk, as a
// replaced one does: the old file's own descriptor is synced before its
// close. An interrupted cut to length is tried again; an interrupted close
// is not (the descriptor is freed all the same) and loses nothing, the
// data being synced already.
TEST_F(FaultTest, InPlaceOutputIsSyncedBeforeItCounts) {
  new_files_refused = true;
  put("out", "an old and longer output");
  watch(out_);
  OutputFile out;
  opened(out, out_).write("new", 3);
  events.clear();
  next_cut = [] { errno = EINTR; return -1; };
  next_out_close = [] { errno = EINTR; return -1; };
  EXPECT_TRUE(out.close()) << out.reason();
  // The private copy's sync, then the old file's; the second close is of
  // the descriptor that kept it ours until the first had gone well.
  EXPECT_EQ(events, "sync cut out cut out sync out close out close out ");
  EXPECT_EQ(text("out"), "new");
  EXPECT_EQ(listing(), "in out ");
  watching = false;
  new_files_refused = false;
}

// A file system without locks (NFS without its lock daemon, some FUSE)
// can't keep runs at once apart, and is written in place all the same;
// any other failure to lock fails the run, leaving the output as it was.
TEST_F(FaultTest, InPlaceOutputWithoutLocks) {
  new_files_refused = true;
  for (int error : {ENOLCK, EOPNOTSUPP, EIO}) {
    put("out", "the old output");
    OutputFile out;
    next_lock = [error] { errno = error; return -1; };
    bool ok = out.open(out_.c_str(), *in_, OutputMode::kBinary) == OpenResult::kOpened &&
              out.write("new", 3) && out.close();
    EXPECT_EQ(ok, error != EIO) << std::strerror(error);
    EXPECT_EQ(out.reason(), ok ? "" : std::strerror(error));
    EXPECT_EQ(text("out"), ok ? "new" : "the old output") << std::strerror(error);
    EXPECT_EQ(listing(), "in out ");
    next_lock = nullptr;
  }
  new_files_refused = false;
}

// Without unnamed files, the new file has a short random name of its own
// (.partial- and ten random letters and digits), made exclusively and
// readable by its owner alone until it is complete, whatever the length of
// the output's name: it is never left behind, and a file that is not ours
// stays.
TEST_F(FaultTest, NamedNewFileIsNeverLeftBehind) {
  const char* const kLettersAndDigits =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  unnamed_files = false;
  const std::string longest(255, 'n');
  put("out", "old");
  put("out.partial", "the user's");
  put(longest.c_str(), "old");
  for (const std::string& name : {std::string("out"), longest}) {
    for (bool complete : {false, true}) {
      OutputFile out;
      opened(out, path(name.c_str())).write("new", 3);
      std::string made;
      for (const auto& entry : fs::directory_iterator(dir_))
        if (entry.path().filename().string().rfind(".partial-", 0) == 0)
          made = entry.path().string();
      ASSERT_FALSE(made.empty());
      const std::string leaf = fs::path(made).filename().string();
      EXPECT_EQ(leaf.size(), std::strlen(".partial-") + 10) << leaf;
      EXPECT_EQ(leaf.find_first_not_of(kLettersAndDigits, std::strlen(".partial-")),
                std::string::npos) << leaf;
      EXPECT_EQ(fs::status(made).permissions(),
                fs::perms::owner_read | fs::perms::owner_write);
      if (complete)
        EXPECT_TRUE(out.close());
      else
        out.discard();
      EXPECT_EQ(text(name.c_str()), complete ? "new" : "old");
      EXPECT_EQ(listing(), "in " + longest + " out out.partial ");
    }
  }
  OutputFile fresh;
  opened(fresh, path("fresh")).write("new", 3);
  EXPECT_TRUE(fresh.close());
  EXPECT_EQ(text("fresh"), "new");
  EXPECT_EQ(text("out.partial"), "the user's");
  unnamed_files = true;
}

// A name that another program made first is passed over: its file keeps
// its bytes, and the output is made under another.
TEST_F(FaultTest, NewFileNameTakenMeanwhileIsLeftAlone) {
  unnamed_files = false;
  put("out", "old");
  std::string taken;
  next_new_name = [&](int dir, const char* name) {
    taken = name;
    int fd = __real_openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(__real_write(fd, "another program's", 17), 17);
    __real_close(fd);
  };
  OutputFile out;
  opened(out, out_).write("new", 3);
  EXPECT_TRUE(out.close());
  unnamed_files = true;
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(text("out"), "new");
  EXPECT_EQ(text(taken.c_str()), "another program's");
  EXPECT_EQ(listing(), taken + " in out ");
}

// What the output's name leads to, changed between the look and the open:
// the file opened must be the one looked at, and judged as such.
class SwappedOutputTest : public FilesFixture {
 protected:
  // The run refused as the input, which it never wrote.
  void refused_as_the_input() {
    OutputFile out;
    EXPECT_EQ(out.open(out_.c_str(), *in_, OutputMode::kBinary), OpenResult::kIsInput);
    EXPECT_EQ(out.reason(), "it is the input file");
    EXPECT_FALSE(next_write_open) << "no open of the output to write it came";
    EXPECT_EQ(text("in"), "the input");
    EXPECT_EQ(listing(), "in out ");
  }
  FileKey input_key() const {
    struct stat st;
    EXPECT_EQ(stat(path("in").c_str(), &st), 0);
    return key_of_stat(st);
  }
};

// A link put in the output's place meanwhile is not followed by the open:
// it is looked at anew, and one to the input is refused as the input, the
// input never opened to be written (a read-only one would fail the run
// as not writable).
TEST_F(SwappedOutputTest, LinkToTheInputIsNeverFollowedByTheOpen) {
  put("out", "the old output");
  fs::permissions(path("in"), fs::perms::owner_write | fs::perms::group_write |
                                  fs::perms::others_write, fs::perm_options::remove);
  next_write_open = [this](int dir, const char* name) {
    ASSERT_EQ(unlinkat(dir, name, 0), 0);
    ASSERT_EQ(symlinkat(path("in").c_str(), dir, name), 0);
  };
  opened_to_write.clear();
  refused_as_the_input();
  EXPECT_TRUE(fs::is_symlink(out_));
  EXPECT_EQ(std::count(opened_to_write.begin(), opened_to_write.end(), input_key()), 0)
      << "the input was opened to be written";
}

// The input put in the output's place meanwhile (a link of it renamed over
// the output) is refused as the input, as if it had been there all along.
TEST_F(SwappedOutputTest, InputRenamedOverTheOutputIsRefused) {
  put("out", "the old output");
  next_write_open = [this](int dir, const char* name) {
    ASSERT_EQ(linkat(AT_FDCWD, path("in").c_str(), dir, "in.link", 0), 0);
    ASSERT_EQ(renameat(dir, "in.link", dir, name), 0);
  };
  refused_as_the_input();
  struct stat st;
  ASSERT_EQ(stat(out_.c_str(), &st), 0);
  EXPECT_EQ(key_of_stat(st), input_key());
}

// A write that writes nothing would otherwise be tried for ever.
TEST_F(FaultTest, WriteThatWritesNothingFails) {
  OutputFile out;
  opened(out, out_);
  next_write = [] { return ssize_t{0}; };
  EXPECT_FALSE(out.write("data", 4));
  next_write = [] { errno = EINTR; return ssize_t{-1}; };
  EXPECT_TRUE(out.write("data", 4));  // an interrupted write is tried again
  EXPECT_TRUE(out.close());
  EXPECT_EQ(text("out"), "data");
}

// --compare, by every route: an old output that the new one repeats is
// left as it is, with nothing synced, renamed, cut or copied: replaced by
// a rename, copied in place in a folder that takes no new file, or where
// the rename is refused.
TEST_F(FaultTest, SameBytesAreLeftOnEveryRoute) {
  enum Route { kRename, kInPlace, kRenameRefused };
  for (Route route : {kRename, kInPlace, kRenameRefused}) {
    for (bool same : {true, false}) {
      SCOPED_TRACE(std::to_string(route) + (same ? " same" : " different"));
      new_files_refused = route == kInPlace;
      put("out", "the old output");
      const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
      fs::last_write_time(out_, an_hour_ago);
      watch(out_);
      const std::string bytes = same ? "the old output" : "the new output";
      OutputFile out;
      ASSERT_EQ(out.open(out_.c_str(), *in_, OutputMode::kBinary, IfSame::kLeave),
                OpenResult::kOpened);
      ASSERT_TRUE(out.write(bytes.data(), bytes.size()));
      if (route == kRenameRefused)
        next_rename = [] { errno = EBUSY; return -1; };
      events.clear();
      EXPECT_TRUE(out.close()) << out.reason();
      next_rename = nullptr;
      EXPECT_EQ(text("out"), bytes);
      EXPECT_EQ(fs::last_write_time(out_) == an_hour_ago, same);
      const char* written = route == kRename ? "sync rename close out "
                            : route == kInPlace ? "sync cut out sync out close out close out "
                                                : "sync rename cut out sync out close out close out ";
      // The compare's own descriptor of the old file closed first; then,
      // left as it is, only the one find() kept.
      EXPECT_EQ(events, std::string("close out ") + (same ? "close out " : written));
      EXPECT_EQ(listing(), "in out ");
      watching = false;
      new_files_refused = false;
    }
  }
}

// What can't be compared is not known to be the same: the old output
// can't be opened to be read, another file has taken its name, or a read
// of it fails. It is replaced whole, as without the option.
TEST_F(FaultTest, SameBytesNotToldAreReplaced) {
  enum Fault { kUnreadable, kSwapped, kReadFails };
  for (Fault fault : {kUnreadable, kSwapped, kReadFails}) {
    for (bool in_place : {false, true}) {
      SCOPED_TRACE(std::to_string(fault) + (in_place ? " in place" : ""));
      new_files_refused = in_place;
      put("out", "the old output");
      put("twin", "the old output");
      fs::remove(path("other"));
      fs::create_hard_link(out_, path("other"));
      watch(out_);
      OutputFile out;
      ASSERT_EQ(out.open(out_.c_str(), *in_, OutputMode::kBinary, IfSame::kLeave),
                OpenResult::kOpened);
      ASSERT_TRUE(out.write("the old output", 14));
      bool hooked = false;
      if (fault == kReadFails) {
        // Past all its bytes, where a failed read could pass for the end.
        out_reads_to_pass = 1;
        next_out_read = [&hooked] { hooked = true; errno = EIO; return -1; };
      } else {
        next_read_open = [this, fault, &hooked](int dir, const char* name) {
          hooked = name == std::string("out");
          if (fault == kSwapped)  // the same bytes, another file
            return renameat(dir, "twin", dir, name) == 0;
          errno = EACCES;
          return false;
        };
      }
      events.clear();
      EXPECT_TRUE(out.close()) << out.reason();
      EXPECT_TRUE(hooked);
      next_out_read = nullptr;
      next_read_open = nullptr;
      EXPECT_EQ(text("out"), "the old output");
      bool written = events.find("sync") != std::string::npos;
      EXPECT_TRUE(written) << events;
      // Replaced by a rename, the other link keeps the old file; in place,
      // it is the file written.
      EXPECT_EQ(fs::equivalent(out_, path("other")), in_place && fault != kSwapped);
      watching = false;
      new_files_refused = false;
      fs::remove(path("twin"));
    }
  }
}

}  // namespace
