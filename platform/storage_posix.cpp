#include "storage.h"

#include <sys/stat.h>

#ifdef __linux__
#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#endif

bool operator==(const StorageNode& a, const StorageNode& b) {
  return a.kind == b.kind && a.device == b.device && a.inode == b.inode;
}

namespace {

// Enough for any real stack of loop devices, partitions and volumes. A
// stack deeper than that is not followed to its end, so the answer is
// unknown.
constexpr std::size_t kMaxNodes = 64;

// What could not be asked, the first time a question got no answer.
std::string g_unasked;

void note_unasked(const std::string& what) {
  if (g_unasked.empty())
    g_unasked = what;
}

StorageNode disk(dev_t device) {
  return {StorageNode::Kind::kDisk, device, 0};
}

// What node rests on, and how: an edge to a node below it, which it
// covers whole (a loop device its file) or only in part (a file its disk,
// a partition its whole disk, a volume the disks it is made of).
struct Edge {
  int from;  // index of the node above, -1 for the start
  StorageNode node;
  bool whole;
};

struct Stack {
  std::vector<Edge> edges;
  bool complete = true;  // every node was looked up, and answered
};

// A node met before is not looked up again: a loop device set up on
// itself, by way of others, ends the search.
bool met_before(const std::vector<Edge>& edges, std::size_t i) {
  for (std::size_t j = 0; j < i; ++j)
    if (edges[j].node == edges[i].node)
      return true;
  return false;
}

// Adds to stack what the disk at index i rests on.
void add_below_disk(Stack* stack, std::size_t i, const StorageMap& map) {
  const dev_t device = stack->edges[i].node.device;
  const int from = static_cast<int>(i);
  dev_t whole;
  StorageNode backing;
  std::vector<dev_t> parts;
  Answer answer = map.whole_disk(device, &whole);
  if (answer == Answer::kFound)
    stack->edges.push_back({from, disk(whole), false});
  stack->complete = stack->complete && answer != Answer::kFailed;
  answer = map.loop_backing(device, &backing);
  if (answer == Answer::kFound)
    stack->edges.push_back({from, backing, true});
  stack->complete = stack->complete && answer != Answer::kFailed;
  answer = map.made_of(device, &parts);
  for (dev_t part : parts)
    stack->edges.push_back({from, disk(part), false});
  stack->complete = stack->complete && answer != Answer::kFailed;
}

// start, then all that it rests on.
Stack below(const StorageNode& start, const StorageMap& map) {
  Stack stack;
  stack.edges.push_back({-1, start, false});
  for (std::size_t i = 0; i < stack.edges.size(); ++i) {
    if (met_before(stack.edges, i))
      continue;
    if (i >= kMaxNodes) {
      note_unasked("the disks are stacked deeper than " + std::to_string(kMaxNodes));
      stack.complete = false;
      break;
    }
    const StorageNode node = stack.edges[i].node;
    const int from = static_cast<int>(i);
    if (node.kind == StorageNode::Kind::kDisk) {
      add_below_disk(&stack, i, map);
      continue;
    }
    stack.edges.push_back({from, disk(node.device), false});
    if (node.mounted_from != 0 && node.mounted_from != node.device)
      stack.edges.push_back({from, disk(node.mounted_from), false});
  }
  return stack;
}

bool contains(const std::vector<Edge>& edges, const StorageNode& node) {
  for (const Edge& edge : edges)
    if (edge.node == node)
      return true;
  return false;
}

// Some edge reaches node whole, from a node that the other side does not
// share: all of node is written, or read, from there.
bool reached_whole(const std::vector<Edge>& edges, const StorageNode& node,
                   const std::vector<Edge>& other) {
  for (const Edge& edge : edges)
    if (edge.node == node && edge.whole && edge.from >= 0 &&
        !contains(other, edges[static_cast<std::size_t>(edge.from)].node))
      return true;
  return false;
}

bool share_bytes(const StorageNode& in, const std::vector<Edge>& ins,
                 const StorageNode& out, const std::vector<Edge>& outs) {
  // A file overlaps only itself, or the file behind a loop device that the
  // input is read through. Writing a file on a disk that the input is read
  // from does not change the input's bytes.
  if (out.kind == StorageNode::Kind::kFile)
    return contains(ins, out);
  // Where the two meet, they share bytes when one is the other, or when
  // one side covers all of what they meet in. Two files of one file
  // system, two partitions of one disk, two volumes of one disk are apart.
  for (const Edge& edge : ins) {
    const StorageNode& node = edge.node;
    if (contains(outs, node) &&
        (node == in || node == out || reached_whole(ins, node, outs) ||
         reached_whole(outs, node, ins)))
      return true;
  }
  return false;
}

}  // namespace

Overlap output_overlaps_input(const StorageNode& in, const StorageNode& out,
                              const StorageMap& map) {
  Stack ins = below(in, map);
  Stack outs;
  // Below a file output there is nothing it could write over.
  if (out.kind == StorageNode::Kind::kFile)
    outs.edges.push_back({-1, out, false});
  else
    outs = below(out, map);
  if (share_bytes(in, ins.edges, out, outs.edges))
    return Overlap::kInput;
  return ins.complete && outs.complete ? Overlap::kApart : Overlap::kUnknown;
}

#ifdef __linux__
namespace {

const char kSysBlock[] = "/sys/dev/block";

std::string numbers(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// /sys/dev/block/MAJOR:MINOR describes each disk the kernel knows.
std::string sys_block(dev_t device, const char* entry) {
  return std::string(kSysBlock) + "/" + numbers(device) + "/" + entry;
}

// A question that got no answer: what was asked, in the system's words.
Answer unasked(const std::string& what) {
  note_unasked(what + ": " + std::strerror(errno));
  return Answer::kFailed;
}

// After a failed look-up of path under /sys: an entry that is not there
// says there is no such relation, but only while /sys itself is there to
// say so.
Answer absent_or_failed(const std::string& path) {
  if (errno != ENOENT)
    return unasked(path);
  struct stat st;
  if (stat(kSysBlock, &st) == 0)
    return Answer::kNone;
  if (errno == ENOENT)
    note_unasked("/sys is not mounted");
  return unasked(kSysBlock);
}

// A small file of the kernel's, whole.
Answer read_small(const std::string& path, std::string* text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return absent_or_failed(path);
  char buf[4096];
  ssize_t got;
  text->clear();
  while ((got = read(fd, buf, sizeof buf)) != 0) {
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0 || text->size() > 65536) {
      if (got >= 0)
        errno = EFBIG;
      unasked(path);
      close(fd);
      return Answer::kFailed;
    }
    text->append(buf, static_cast<std::size_t>(got));
  }
  close(fd);
  return Answer::kFound;
}

// The decimal number *text starts with, which it is moved past: false if
// none is there, or it is past max. (strtoul alone takes blanks and a sign
// too, and says nothing when there are no digits.)
bool take_number(const char** text, unsigned long max, unsigned long* n) {
  if (!std::isdigit(static_cast<unsigned char>(**text)))
    return false;
  char* end;
  errno = 0;
  *n = std::strtoul(*text, &end, 10);
  if (errno == ERANGE || *n > max)
    return false;
  *text = end;
  return true;
}

bool parse_device(const std::string& text, dev_t* device) {
  const char* at = text.c_str();
  unsigned long maj, min;
  if (!take_number(&at, UINT_MAX, &maj) || *at++ != ':' ||
      !take_number(&at, UINT_MAX, &min))
    return false;
  *device = makedev(static_cast<unsigned>(maj), static_cast<unsigned>(min));
  return true;
}

// The device named by the "dev" entry at path: read, or no answer.
Answer read_device(const std::string& path, dev_t* device) {
  std::string text;
  if (read_small(path, &text) != Answer::kFound)
    return Answer::kFailed;
  if (!parse_device(text, device)) {
    errno = EINVAL;
    return unasked(path);
  }
  return Answer::kFound;
}

// The kernel's own encoding of a device number in a loop device's status.
dev_t kernel_device(unsigned long long dev) {
  return makedev(static_cast<unsigned>((dev & 0xfff00) >> 8),
                 static_cast<unsigned>((dev & 0xff) | ((dev >> 12) & 0xfff00)));
}

// Where the loop device can't be opened (a user's own run, reading a
// mounted image): the file by the name /sys shows, unless that name is one
// the file has lost.
Answer backing_by_name(dev_t loop, StorageNode* backing) {
  std::string path;
  struct stat st;
  const std::string deleted = " (deleted)";
  const std::string entry = sys_block(loop, "loop/backing_file");
  if (read_small(entry, &path) != Answer::kFound)
    return Answer::kFailed;
  if (!path.empty() && path.back() == '\n')
    path.pop_back();
  if (path.empty() || path[0] != '/' ||
      (path.size() >= deleted.size() &&
       path.compare(path.size() - deleted.size(), deleted.size(), deleted) ==
           0)) {
    note_unasked(entry + " names no file that is there");
    return Answer::kFailed;
  }
  if (stat(path.c_str(), &st) != 0)
    return unasked(path);
  if (S_ISBLK(st.st_mode))
    *backing = disk(st.st_rdev);
  else
    *backing = {StorageNode::Kind::kFile, st.st_dev, st.st_ino};
  return Answer::kFound;
}

// Opens the disk's node in /dev, by the name the kernel gave it, for the
// disk's status; -1, with errno set, where it can't.
int open_disk(dev_t device) {
  std::string uevent;
  const char kName[] = "DEVNAME=";
  std::size_t at;
  if (read_small(sys_block(device, "uevent"), &uevent) != Answer::kFound ||
      (at = uevent.find(kName)) == std::string::npos) {
    errno = EIO;
    return -1;
  }
  at += sizeof kName - 1;
  std::string node = "/dev/" + uevent.substr(at, uevent.find('\n', at) - at);
  int fd = open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st;
  if (fd >= 0 &&
      (fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != device)) {
    close(fd);
    errno = ENODEV;  // another device by that name
    return -1;
  }
  return fd;
}

}  // namespace

Answer SystemStorage::whole_disk(dev_t partition, dev_t* whole) const {
  // A partition has a "partition" entry; its folder's parent is the disk.
  struct stat st;
  const std::string entry = sys_block(partition, "partition");
  if (stat(entry.c_str(), &st) != 0)
    return absent_or_failed(entry);
  return read_device(sys_block(partition, "../dev"), whole);
}

// What backs a loop device, by the device and inode numbers from the
// kernel: the name /sys shows may be stale ("NAME (deleted)") or another
// file's by now. Asked through a descriptor of the run where one is open on
// it, else by opening its node in /dev.
Answer SystemStorage::loop_backing(dev_t loop, StorageNode* backing) const {
  struct stat st;
  // A loop device shows its "loop" folder only while a file backs it.
  const std::string entry = sys_block(loop, "loop");
  if (stat(entry.c_str(), &st) != 0)
    return absent_or_failed(entry);
  int fd = -1;
  for (int open_fd : fds_)
    if (fstat(open_fd, &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == loop)
      fd = open_fd;
  bool own = fd < 0;
  if (own)
    fd = open_disk(loop);
  if (fd < 0 && (errno == EACCES || errno == EPERM))
    return backing_by_name(loop, backing);
  if (fd < 0)
    return unasked("loop device " + numbers(loop));
  struct loop_info64 info;
  std::memset(&info, 0, sizeof info);
  int got = ioctl(fd, LOOP_GET_STATUS64, &info);
  int error = errno;
  if (own)
    close(fd);
  if (got != 0) {  // ENXIO: its file was taken away meanwhile
    errno = error;
    return error == ENXIO ? Answer::kNone : unasked("the status of loop device " + numbers(loop));
  }
  // A loop device rests on a regular file or on a disk, whose own number
  // it gives.
  if (info.lo_rdevice != 0)
    *backing = disk(kernel_device(info.lo_rdevice));
  else
    *backing = {StorageNode::Kind::kFile, kernel_device(info.lo_device),
                static_cast<ino_t>(info.lo_inode)};
  return Answer::kFound;
}

// A device-mapper volume or a RAID array lists its disks in "slaves".
Answer SystemStorage::made_of(dev_t device,
                              std::vector<dev_t>* parts) const {
  std::string folder = sys_block(device, "slaves");
  DIR* dir = opendir(folder.c_str());
  if (!dir)
    return absent_or_failed(folder);
  Answer answer = Answer::kNone;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry) {
      if (errno != 0)
        answer = unasked(folder);
      break;
    }
    dev_t part;
    if (entry->d_name[0] == '.')
      continue;
    if (read_device(folder + "/" + entry->d_name + "/dev", &part) !=
        Answer::kFound) {
      answer = Answer::kFailed;
      break;
    }
    parts->push_back(part);
    answer = Answer::kFound;
  }
  closedir(dir);
  return answer;
}

namespace {

// The mount of the file open on fd, by the number /proc/self/fdinfo gives.
bool mount_id(int fd, unsigned long* id) {
  std::string info;
  if (read_small("/proc/self/fdinfo/" + std::to_string(fd), &info) !=
      Answer::kFound)
    return false;
  std::size_t at = info.find("mnt_id:");
  if (at == std::string::npos)
    return false;
  const char* number = info.c_str() + at + std::strlen("mnt_id:");
  while (*number == ' ' || *number == '\t')
    ++number;
  return take_number(&number, ULONG_MAX, id);
}

// A mount's source, as the mount table gives it: a disk, a name that is
// no disk (tmpfs, overlay, a server's folder), or no answer.
Answer source_disk(const char* source, dev_t* disk) {
  struct stat st;
  if (source[0] != '/')
    return Answer::kNone;
  // A source named but not there (/dev/root, a node this container lacks)
  // can't be opened by that name either.
  if (stat(source, &st) != 0)
    return errno == ENOENT ? Answer::kNone : unasked(source);
  if (!S_ISBLK(st.st_mode))
    return Answer::kNone;
  *disk = st.st_rdev;
  return Answer::kFound;
}

}  // namespace

Answer mount_source(int fd, dev_t device, dev_t* disk) {
  struct stat st;
  std::string own = std::string(kSysBlock) + "/" + numbers(device);
  if (stat(own.c_str(), &st) == 0)
    return Answer::kNone;
  if (absent_or_failed(own) == Answer::kFailed)
    return Answer::kFailed;
  unsigned long mount;
  std::FILE* table;
  if (!mount_id(fd, &mount)) {
    note_unasked("no mount of the input in /proc/self/fdinfo");
    return Answer::kFailed;
  }
  if (!(table = std::fopen("/proc/self/mountinfo", "re")))
    return unasked("/proc/self/mountinfo");
  Answer answer = Answer::kFailed;  // until its mount is found
  char* line = nullptr;
  std::size_t size = 0;
  while (answer == Answer::kFailed && getline(&line, &size, table) >= 0) {
    unsigned long id;
    const char* at = line;
    const char* dash = std::strstr(line, " - ");
    char type[256], from[4096];
    if (take_number(&at, ULONG_MAX, &id) && id == mount && dash &&
        std::sscanf(dash + 3, "%255s %4095s", type, from) == 2)
      answer = source_disk(from, disk);
  }
  if (std::ferror(table))
    answer = unasked("/proc/self/mountinfo");
  else if (answer == Answer::kFailed)
    note_unasked("the input's mount is not in /proc/self/mountinfo");
  std::free(line);
  (void)std::fclose(table);  // read only: nothing to lose
  return answer;
}

std::string storage_unasked() { return g_unasked; }

#else
std::string storage_unasked() { return std::string(); }

Answer SystemStorage::whole_disk(dev_t, dev_t*) const {
  return Answer::kNone;
}
Answer SystemStorage::loop_backing(dev_t, StorageNode*) const {
  return Answer::kNone;
}
Answer SystemStorage::made_of(dev_t, std::vector<dev_t>*) const {
  return Answer::kNone;
}
Answer mount_source(int, dev_t, dev_t*) { return Answer::kNone; }
#endif
