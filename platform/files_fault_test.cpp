// Failures that file systems give rarely (NFS, FUSE), made at will: the
// test is linked with --wrap for these calls, so each can be failed once.
#include <errno.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "files.h"
#include "files_fixture.h"

namespace fs = std::filesystem;

extern "C" {
int __real_ftruncate(int fd, off_t length);
int __real_close(int fd);
ssize_t __real_write(int fd, const void* buf, size_t n);
}

namespace {

// Each runs, once, in place of the next call of its kind.
std::function<int()> next_ftruncate, next_close;
std::function<ssize_t()> next_write;

template <typename F>
bool take(F& hook, decltype(hook())* result) {
  if (!hook)
    return false;
  *result = hook();
  hook = nullptr;
  return true;
}

}  // namespace

extern "C" int __wrap_ftruncate(int fd, off_t length) {
  int result;
  return take(next_ftruncate, &result) ? result : __real_ftruncate(fd, length);
}

// The descriptor is closed all the same, before the hook runs, as a
// failed close does.
extern "C" int __wrap_close(int fd) {
  int status = __real_close(fd);
  int result;
  return take(next_close, &result) ? result : status;
}

extern "C" ssize_t __wrap_write(int fd, const void* buf, size_t n) {
  ssize_t result;
  return take(next_write, &result) ? result : __real_write(fd, buf, n);
}

namespace {

using FaultTest = FilesFixture;

// Refused before anything was changed, the old output stays.
TEST_F(FaultTest, FailedEmptyingLeavesTheOutputAsItWas) {
  put("out", "the old output");
  next_ftruncate = [] { errno = EIO; return -1; };
  OutputFile out;
  EXPECT_EQ(out.open(out_.c_str(), *in_, OutputMode::kBinary),
            OpenResult::kFailed);
  EXPECT_EQ(text("out"), "the old output");
}

// The close fails, and meanwhile another file has taken the output's path:
// that file is not ours, even should it get the same inode number.
TEST_F(FaultTest, FailedCloseRemovesOnlyTheFileWritten) {
  OutputFile out;
  ASSERT_EQ(out.open(out_.c_str(), *in_, OutputMode::kBinary),
            OpenResult::kOpened);
  ASSERT_TRUE(out.write("cut", 3));
  next_close = [this] {
    fs::remove(out_);
    put("out", "the user's");
    errno = EIO;
    return -1;
  };
  EXPECT_FALSE(out.close());
  out.discard();
  EXPECT_EQ(text("out"), "the user's");

  OutputFile again;
  ASSERT_EQ(again.open(out_.c_str(), *in_, OutputMode::kBinary),
            OpenResult::kOpened);
  next_close = [] { errno = EIO; return -1; };
  EXPECT_FALSE(again.close());
  again.discard();
  EXPECT_FALSE(fs::exists(out_));
}

// A write that writes nothing would otherwise be tried for ever.
TEST_F(FaultTest, WriteThatWritesNothingFails) {
  OutputFile out;
  ASSERT_EQ(out.open(out_.c_str(), *in_, OutputMode::kBinary),
            OpenResult::kOpened);
  next_write = [] { return ssize_t{0}; };
  EXPECT_FALSE(out.write("data", 4));
  next_write = [] { errno = EINTR; return ssize_t{-1}; };
  EXPECT_TRUE(out.write("data", 4));  // an interrupted write is tried again
  EXPECT_TRUE(out.close());
  EXPECT_EQ(text("out"), "data");
}

}  // namespace
