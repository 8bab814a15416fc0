#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/loop.h>
#include <sys/sysmacros.h>
#endif

#include <cstring>
#include <filesystem>
#include <string>

#include "quote_name.h"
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

// A character device is one device by every descriptor: the same one both
// ways is the input, unless it holds no bytes (the null device), or is a
// terminal, whose reading and writing are two streams.
TEST(StoragePosixTest, CharacterDevices) {
  struct Case {
    const char* in;
    const char* out;
    Verdict verdict;
  } cases[] = {
      {"/dev/zero", "/dev/zero", Verdict::kInput},
      {"/dev/null", "/dev/null", Verdict::kApart},
      {"/dev/zero", "/dev/null", Verdict::kApart},
      {"/dev/null", "/dev/zero", Verdict::kApart},
  };
  for (const Case& c : cases) {
    int in = open(c.in, O_RDONLY | O_CLOEXEC);
    int out = open(c.out, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(in, 0) << c.in;
    ASSERT_GE(out, 0) << c.out;
    EXPECT_EQ(output_overlap(in, out).verdict, c.verdict) << c.in << " to " << c.out;
    close(in);
    close(out);
  }
}

// Two pseudo-terminals opened by one node share its number; each is read
// and written as two streams, and so is either end of one.
TEST(StoragePosixTest, TerminalsAreTwoStreams) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  int other = posix_openpt(O_RDWR | O_NOCTTY);
  const char* name = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0
                         ? ptsname(master)
                         : nullptr;
  int slave = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  int slave_again = slave >= 0 ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  const std::string why = std::strerror(errno);
  if (other >= 0 && slave_again >= 0) {
    EXPECT_EQ(output_overlap(master, other).verdict, Verdict::kApart);
    EXPECT_EQ(output_overlap(slave, slave_again).verdict, Verdict::kApart);
    EXPECT_EQ(output_overlap(master, slave).verdict, Verdict::kApart);
  }
  for (int fd : {master, other, slave, slave_again})
    if (fd >= 0)
      close(fd);
  // A chroot or a container may have no pseudo-terminals to give.
  if (other < 0 || slave_again < 0)
    GTEST_SKIP() << "no pair of pseudo-terminals here: " << why;
}

// A disk is known by its own device number, a file by its key: whatever
// else stat gives is not part of either.
TEST(StoragePosixTest, NodeOfStat) {
  struct stat st;
  std::memset(&st, 0, sizeof st);
  st.st_dev = 5;
  st.st_ino = 7;
  st.st_rdev = 9;
  st.st_mode = S_IFBLK | 0600;
  EXPECT_TRUE(node_of_stat(st) == (StorageNode{StorageNode::Kind::kDisk, 9, 0}));
  st.st_mode = S_IFREG | 0600;
  EXPECT_TRUE(node_of_stat(st) == (StorageNode{StorageNode::Kind::kFile, 5, 7}));
}

#ifdef __linux__
// A loop device's status gives its file's device and inode, or a disk's own
// number, in the kernel's encoding: 12 bits of major, 20 of minor, the
// minor's low byte lowest. Its name, flags and offset change nothing.
TEST(StoragePosixTest, LoopStatusNamesItsFileOrDisk) {
  const StorageNode none{StorageNode::Kind::kDisk, 0, 0};
  struct Case {
    const char* what;
    unsigned long long device, inode, rdevice;
    Answer::Kind kind;
    StorageNode backing;
  } cases[] = {
      {"a file", 0x0801, 12, 0, Answer::kFound,
       {StorageNode::Kind::kFile, makedev(8, 1), 12}},
      {"a file: wide numbers", 0x12310345, 0x100000002, 0, Answer::kFound,
       {StorageNode::Kind::kFile, makedev(0x103, 0x12345), static_cast<ino_t>(0x100000002)}},
      {"a disk, whatever its node's numbers", 0x0005, 99, 0x0703, Answer::kFound,
       {StorageNode::Kind::kDisk, makedev(7, 3), 0}},
      {"a disk: wide numbers", 0, 0, 0x12310345, Answer::kFound,
       {StorageNode::Kind::kDisk, makedev(0x103, 0x12345), 0}},
      {"no numbers", 0, 0, 0, Answer::kFailed, none},
      {"an inode alone", 0, 12, 0, Answer::kFailed, none},
  };
  for (const Case& c : cases) {
    struct loop_info64 info;
    std::memset(&info, 0, sizeof info);
    info.lo_device = c.device;
    info.lo_inode = c.inode;
    info.lo_rdevice = c.rdevice;
    info.lo_offset = 4096;
    info.lo_flags = LO_FLAGS_READ_ONLY | LO_FLAGS_AUTOCLEAR | LO_FLAGS_PARTSCAN;
    const char name[] = "/dev/sda";
    std::memcpy(info.lo_file_name, name, sizeof name);
    StorageNode backing = none;
    Answer answer = loop_status_backing(info, &backing);
    EXPECT_EQ(answer.kind, c.kind) << c.what;
    EXPECT_TRUE(backing == c.backing) << c.what;
    if (c.kind == Answer::kFailed) {
      EXPECT_EQ(answer.why.text(), "it names no file or disk") << c.what;
    }
  }
}

// With no descriptor left, nothing under /sys or /proc can be read: two
// files of different file systems are then not taken for apart. Two files
// of one file system, and the same file, need no look-up. (Asked once
// first, which also spares UndefinedBehaviorSanitizer the descriptors it
// needs to check the map's type the first time.)
TEST(StoragePosixTest, NoDescriptorLeft) {
  if (access("/sys/block", F_OK) != 0)
    GTEST_SKIP() << "no /sys/block (a chroot without it): no disk can be told apart";
  int a = open("/proc/self/status", O_RDONLY | O_CLOEXEC), b = scratch_file();
  int c = scratch_file();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  ASSERT_EQ(output_overlap(a, b).verdict, Verdict::kApart);
  // A reason's name is shown through a sink of its own, whose type the
  // sanitizer checks the first time with descriptors of its own too.
  (void)quote_name("warm-up");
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
