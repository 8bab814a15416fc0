#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "storage.h"

namespace {

// A file of its own in the temporary folder, its name removed at once:
// only its descriptor is needed.
int scratch_file() {
  std::string name =
      (std::filesystem::temp_directory_path() / "storage_XXXXXX").string();
  int fd = mkstemp(&name[0]);
  if (fd >= 0)
    unlink(name.c_str());
  return fd;
}

TEST(StoragePosixTest, OpenFiles) {
  int a = scratch_file(), b = scratch_file();
  int a_again = dup(a);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(output_overlap(a, a_again).verdict, Verdict::kInput);
  EXPECT_EQ(output_overlap(a, b).verdict, Verdict::kApart);
  EXPECT_EQ(output_overlap(a, null).verdict, Verdict::kApart);
  EXPECT_EQ(may_be_overlaid_input(a, b).verdict, Verdict::kApart);
  // A descriptor that can't be asked about: the answer is the error met,
  // not a guess at an overlay.
  for (const Judgement& answer : {output_overlap(a, -1), may_be_overlaid_input(-1, a)}) {
    EXPECT_EQ(answer.verdict, Verdict::kUnknown);
    EXPECT_EQ(answer.why.text(), "fstat: Bad file descriptor");
  }
  for (int fd : {a, b, a_again, null})
    close(fd);
}

#ifdef __linux__
// With no descriptor left, nothing under /sys or /proc can be read: two
// files of different file systems are then not taken for apart. Two files
// of one file system, and the same file, need no look-up. (Asked once
// first, which also spares UndefinedBehaviorSanitizer the descriptors it
// needs to check the map's type the first time.)
TEST(StoragePosixTest, NoDescriptorLeft) {
  int a = open("/proc/self/status", O_RDONLY | O_CLOEXEC), b = scratch_file();
  int c = scratch_file();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  ASSERT_EQ(output_overlap(a, b).verdict, Verdict::kApart);
  int lowest_free = fcntl(0, F_DUPFD_CLOEXEC, 0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  struct rlimit was;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
  struct rlimit none = was;
  none.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  Judgement apart = output_overlap(a, b);
  Verdict same = output_overlap(a, a).verdict;
  Verdict same_file_system = output_overlap(c, b).verdict;
  setrlimit(RLIMIT_NOFILE, &was);
  EXPECT_EQ(apart.verdict, Verdict::kUnknown);
  // What could not be asked, in the system's words.
  EXPECT_NE(apart.why.text().find("Too many open files"), std::string::npos) << apart.why.text();
  EXPECT_EQ(same, Verdict::kInput);
  EXPECT_EQ(same_file_system, Verdict::kApart);
  close(a);
  close(b);
  close(c);
}

// The mount table writes a blank or a backslash in a source as \ and three
// octal digits: read back, the source is the path as it was mounted.
TEST(StoragePosixTest, MountTableSourcesAreDecoded) {
  struct Case {
    const char* line;
    unsigned long id;
    const char* source;
  } cases[] = {
      {"28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n", 28, "/dev/vda"},
      {"47 28 0:41 / /t rw shared:5 master:1 - tmpfs /x\\040y/disk rw\n", 47,
       "/x y/disk"},
      {"3 1 0:4 / /a\\040b rw - tmpfs tab\\011nl\\012bs\\134end rw", 3,
       "tab\tnl\nbs\\end"},
      {"9 1 0:4 / / rw - tmpfs \\134040 rw\n", 9, "\\040"},
      {"9 1 0:4 / / rw - tmpfs end\\040 rw\n", 9, "end "},
      // No escape that the kernel writes: kept as it is.
      {"9 1 0:4 / / rw - tmpfs a\\9b\\04 rw\n", 9, "a\\9b\\04"},
  };
  for (const Case& c : cases) {
    unsigned long id = 0;
    std::string source;
    EXPECT_TRUE(parse_mountinfo_line(c.line, &id, &source)) << c.line;
    EXPECT_EQ(id, c.id) << c.line;
    EXPECT_EQ(source, c.source) << c.line;
  }
  unsigned long id;
  std::string source;
  for (const char* line : {"", "x 1 0:4 / / rw - tmpfs t rw", "9 1 0:4 / / rw tmpfs t rw",
                           "9 1 0:4 / / rw - tmpfs"})
    EXPECT_FALSE(parse_mountinfo_line(line, &id, &source)) << line;
}
#endif

}  // namespace
