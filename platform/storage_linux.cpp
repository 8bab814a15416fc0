// What Linux says of its disks: /sys, each loop device's status, and the
// mount table. Every question that gets no answer says why, in the
// system's words, taken where it failed.
#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quote_name.h"
#include "storage.h"

namespace {

const char kSysBlock[] = "/sys/dev/block";

StorageNode disk(dev_t device) {
  return {StorageNode::Kind::kDisk, device, 0};
}

std::string numbers(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// /sys/dev/block/MAJOR:MINOR describes each disk the kernel knows.
std::string sys_block(dev_t device, const char* entry) {
  return std::string(kSysBlock) + "/" + numbers(device) + "/" + entry;
}

// A question that got no answer: what was asked, and the system's error.
// A path read from /sys or the mount table may hold any byte but a NUL:
// shown so that it can't break the reason line.
Answer failed(const std::string& what, int error) {
  return {Answer::kFailed, Error::system(error).about(quote_name(what.c_str()))};
}

// After a look-up of path under /sys that failed with error: an entry that
// is not there says there is no such relation, but only while /sys itself
// is there to say so.
Answer absent_or_failed(const std::string& path, int error) {
  if (error != ENOENT)
    return failed(path, error);
  struct stat st;
  if (stat(kSysBlock, &st) == 0)
    return Answer::kNone;
  if (errno == ENOENT)
    return {Answer::kFailed, Error::words("/sys is not mounted")};
  return failed(kSysBlock, errno);
}

// A small file of the kernel's, whole.
Answer read_small(const std::string& path, std::string* text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return absent_or_failed(path, errno);
  char buf[4096];
  ssize_t got;
  int error = 0;
  text->clear();
  while ((got = read(fd, buf, sizeof buf)) != 0) {
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0 || text->size() > 65536) {
      error = got < 0 ? errno : EFBIG;
      break;
    }
    text->append(buf, static_cast<std::size_t>(got));
  }
  close(fd);  // read only: nothing to lose
  return error != 0 ? failed(path, error) : Answer(Answer::kFound);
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
  Answer answer = read_small(path, &text);
  if (answer.kind != Answer::kFound)
    return answer.kind == Answer::kNone ? failed(path, ENOENT) : answer;
  if (!parse_device(text, device))
    return failed(path, EINVAL);
  return answer;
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
  Answer answer = read_small(entry, &path);
  if (answer.kind != Answer::kFound)
    return answer.kind == Answer::kNone ? failed(entry, ENOENT) : answer;
  if (!path.empty() && path.back() == '\n')
    path.pop_back();
  if (path.empty() || path[0] != '/' ||
      (path.size() >= deleted.size() &&
       path.compare(path.size() - deleted.size(), deleted.size(), deleted) ==
           0))
    return {Answer::kFailed, Error::words(entry + " names no file that is there")};
  if (stat(path.c_str(), &st) != 0)
    return failed(path, errno);
  *backing = node_of_stat(st);
  return Answer::kFound;
}

// Opens the disk's node in /dev, by the name the kernel gave it, for the
// disk's status; -1, with *error set, where it can't.
int open_disk(dev_t device, int* error) {
  std::string uevent;
  const char kName[] = "DEVNAME=";
  std::size_t at;
  if (read_small(sys_block(device, "uevent"), &uevent).kind != Answer::kFound ||
      (at = uevent.find(kName)) == std::string::npos) {
    *error = EIO;
    return -1;
  }
  at += sizeof kName - 1;
  std::string node = "/dev/" + uevent.substr(at, uevent.find('\n', at) - at);
  int fd = open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  *error = errno;
  struct stat st;
  if (fd >= 0 &&
      (fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != device)) {
    close(fd);
    *error = ENODEV;  // another device by that name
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
    return absent_or_failed(entry, errno);
  return read_device(sys_block(partition, "../dev"), whole);
}

// A loop device rests on a regular file or on a disk, whose own number the
// kernel gives. Neither the name (cut to 63 bytes, and stale once the file
// is renamed) nor the flags say anything of where the bytes live; the
// offset and size limit are left out too: a loop device that covers a part
// of its file is taken to cover it whole, which can only refuse more.
Answer loop_status_backing(const struct loop_info64& info, StorageNode* backing) {
  if (info.lo_rdevice != 0)
    *backing = disk(kernel_device(info.lo_rdevice));
  else if (info.lo_device != 0)
    *backing = {StorageNode::Kind::kFile, kernel_device(info.lo_device),
                static_cast<ino_t>(info.lo_inode)};
  else  // no file system has device number 0:0
    return {Answer::kFailed, Error::words("it names no file or disk")};
  return Answer::kFound;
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
    return absent_or_failed(entry, errno);
  int fd = -1;
  for (int open_fd : fds_)
    if (fstat(open_fd, &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == loop)
      fd = open_fd;
  bool own = fd < 0;
  int error = 0;
  if (own)
    fd = open_disk(loop, &error);
  if (fd < 0 && (error == EACCES || error == EPERM))
    return backing_by_name(loop, backing);
  if (fd < 0)
    return failed("loop device " + numbers(loop), error);
  struct loop_info64 info;
  std::memset(&info, 0, sizeof info);
  int got = ioctl(fd, LOOP_GET_STATUS64, &info);
  error = errno;
  if (own)
    close(fd);
  if (got != 0)  // ENXIO: its file was taken away meanwhile
    return error == ENXIO ? Answer(Answer::kNone)
                          : failed("the status of loop device " + numbers(loop), error);
  Answer answer = loop_status_backing(info, backing);
  if (answer.kind == Answer::kFailed)
    answer.why = answer.why.about("the status of loop device " + numbers(loop));
  return answer;
}

// A device-mapper volume or a RAID array lists its disks in "slaves".
Answer SystemStorage::made_of(dev_t device,
                              std::vector<dev_t>* parts) const {
  std::string folder = sys_block(device, "slaves");
  DIR* dir = opendir(folder.c_str());
  if (!dir)
    return absent_or_failed(folder, errno);
  Answer answer = Answer::kNone;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry) {
      if (errno != 0)
        answer = failed(folder, errno);
      break;
    }
    dev_t part;
    if (entry->d_name[0] == '.')
      continue;
    answer = read_device(folder + "/" + entry->d_name + "/dev", &part);
    if (answer.kind != Answer::kFound)
      break;
    parts->push_back(part);
  }
  closedir(dir);
  return answer;
}

namespace {

// The mount of the file open on fd, by the number /proc/self/fdinfo gives.
Answer mount_id(int fd, unsigned long* id) {
  std::string info;
  Answer answer = read_small("/proc/self/fdinfo/" + std::to_string(fd), &info);
  if (answer.kind == Answer::kFailed)
    return answer;
  const char kField[] = "mnt_id:";
  std::size_t at = info.find(kField);
  if (answer.kind == Answer::kFound && at != std::string::npos) {
    const char* number = info.c_str() + at + sizeof kField - 1;
    while (*number == ' ' || *number == '\t')
      ++number;
    if (take_number(&number, ULONG_MAX, id))
      return answer;
  }
  return {Answer::kFailed, Error::words("no mount of the input in /proc/self/fdinfo")};
}

// A mount's source, as the mount table gives it: a disk, a name that is
// no disk (tmpfs, overlay, a server's folder), or no answer. A source
// named as a path that can't be looked at may be a disk this process
// can't see: never taken for no disk.
Answer source_disk(const std::string& source, dev_t* disk) {
  struct stat st;
  if (source.empty() || source[0] != '/')
    return Answer::kNone;
  if (stat(source.c_str(), &st) != 0)
    return failed(source, errno);
  if (!S_ISBLK(st.st_mode))
    return Answer::kNone;
  *disk = st.st_rdev;
  return Answer::kFound;
}

// A field of the mount table, whose blanks and backslashes the kernel
// writes as \ and three octal digits.
std::string decode_field(const char* at, const char* end) {
  std::string field;
  for (; at < end; ++at) {
    if (at[0] == '\\' && end - at >= 4 && at[1] >= '0' && at[1] <= '3' &&
        at[2] >= '0' && at[2] <= '7' && at[3] >= '0' && at[3] <= '7') {
      field += static_cast<char>((at[1] - '0') * 64 + (at[2] - '0') * 8 + (at[3] - '0'));
      at += 3;
    } else {
      field += *at;
    }
  }
  return field;
}

}  // namespace

// MOUNT PARENT MAJ:MIN ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE ...
bool parse_mountinfo_line(const std::string& line, unsigned long* id,
                          std::string* source) {
  const char* at = line.c_str();
  std::size_t dash = line.find(" - ");
  if (!take_number(&at, ULONG_MAX, id) || dash == std::string::npos)
    return false;
  std::size_t type = dash + 3;
  std::size_t from = line.find(' ', type);
  if (from == std::string::npos || from == type)
    return false;
  ++from;
  std::size_t end = line.find_first_of(" \n", from);
  if (end == std::string::npos)
    end = line.size();
  if (end == from)
    return false;
  *source = decode_field(line.c_str() + from, line.c_str() + end);
  return true;
}

Answer mount_source(int fd, dev_t device, dev_t* disk) {
  struct stat st;
  std::string own = std::string(kSysBlock) + "/" + numbers(device);
  if (stat(own.c_str(), &st) == 0)
    return Answer::kNone;
  Answer answer = absent_or_failed(own, errno);
  if (answer.kind == Answer::kFailed)
    return answer;
  unsigned long mount = 0;
  answer = mount_id(fd, &mount);
  if (answer.kind == Answer::kFailed)
    return answer;
  std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
  if (!table)
    return failed("/proc/self/mountinfo", errno);
  answer = {Answer::kFailed, Error::words("the input's mount is not in /proc/self/mountinfo")};
  bool found = false;
  char* line = nullptr;
  std::size_t size = 0;
  while (!found && getline(&line, &size, table) >= 0) {
    unsigned long id;
    std::string source;
    found = parse_mountinfo_line(line, &id, &source) && id == mount;
    if (found)
      answer = source_disk(source, disk);
  }
  if (!found && std::ferror(table))
    answer = failed("/proc/self/mountinfo", errno);
  std::free(line);
  (void)std::fclose(table);  // read only: nothing to lose
  return answer;
}
