#include "same_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

// A file of its own in the temporary folder, its name removed at once:
// only its descriptor is needed.
int scratch_file() {
  std::string name =
      (std::filesystem::temp_directory_path() / "same_input_XXXXXX").string();
  int fd = mkstemp(&name[0]);
  if (fd >= 0)
    unlink(name.c_str());
  return fd;
}

TEST(SameInputTest, OpenFiles) {
  int a = scratch_file(), b = scratch_file();
  int a_again = dup(a);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  std::string why;
  EXPECT_EQ(output_overlap(a, a_again, &why), Overlap::kInput);
  EXPECT_EQ(output_overlap(a, b, &why), Overlap::kApart);
  EXPECT_EQ(output_overlap(a, null, &why), Overlap::kApart);
  // A descriptor that can't be asked about.
  EXPECT_EQ(output_overlap(a, -1, &why), Overlap::kUnknown);
  EXPECT_EQ(why, "fstat: Bad file descriptor");
  EXPECT_TRUE(may_be_overlaid_input(-1, a));
  EXPECT_FALSE(may_be_overlaid_input(a, b));
  for (int fd : {a, b, a_again, null})
    close(fd);
}

#ifdef __linux__
// With no descriptor left, nothing under /sys or /proc can be read: two
// files of different file systems are then not taken for apart. Two files
// of one file system, and the same file, need no look-up. (Asked once
// first, which also spares UndefinedBehaviorSanitizer the descriptors it
// needs to check the map's type the first time.)
TEST(SameInputTest, NoDescriptorLeft) {
  int a = open("/proc/self/status", O_RDONLY | O_CLOEXEC), b = scratch_file();
  int c = scratch_file();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  std::string why;
  ASSERT_EQ(output_overlap(a, b, &why), Overlap::kApart);
  int lowest_free = fcntl(0, F_DUPFD_CLOEXEC, 0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  struct rlimit was;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
  struct rlimit none = was;
  none.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  Overlap apart = output_overlap(a, b, &why);
  Overlap same = output_overlap(a, a, &why);
  Overlap same_file_system = output_overlap(c, b, &why);
  setrlimit(RLIMIT_NOFILE, &was);
  EXPECT_EQ(apart, Overlap::kUnknown);
  // What could not be asked, in the system's words.
  EXPECT_NE(why.find("Too many open files"), std::string::npos) << why;
  EXPECT_EQ(same, Overlap::kInput);
  EXPECT_EQ(same_file_system, Overlap::kApart);
  close(a);
  close(b);
  close(c);
}
#endif

}  // namespace
