#include "same_input.h"

#include <sys/stat.h>

#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// What holds bytes of its own, as the storage check sees it: a regular
// file or a disk; not a terminal, /dev/null or a socket.
bool holds_bytes(const struct stat& st) {
  return S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
}

StorageNode storage_node(const struct stat& st) {
  if (S_ISREG(st.st_mode))
    return {StorageNode::Kind::kFile, st.st_dev, st.st_ino};
  return {StorageNode::Kind::kDisk, st.st_rdev, 0};
}

}  // namespace

bool same_fifo(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && S_ISFIFO(sa.st_mode) &&
         same_file(sa, sb);
}

bool names_standard_input(const char* path) {
  return std::strcmp(path, "/dev/stdin") == 0 ||
         std::strcmp(path, "/dev/fd/0") == 0 ||
         std::strcmp(path, "/proc/self/fd/0") == 0;
}

// Writing to the input would destroy it (a regular file, a disk, the file
// behind a disk) or feed it back to ourselves for ever (a FIFO or a pipe).
// A terminal or /dev/null may well be both.
Overlap output_overlap(int in_fd, int out_fd, std::string* why) {
  struct stat in, out;
  if (fstat(in_fd, &in) != 0 || fstat(out_fd, &out) != 0) {
    *why = std::string("fstat: ") + std::strerror(errno);
    return Overlap::kUnknown;
  }
  if (S_ISFIFO(in.st_mode))
    return S_ISFIFO(out.st_mode) && same_file(in, out) ? Overlap::kInput
                                                        : Overlap::kApart;
  if (!holds_bytes(in) || !holds_bytes(out))
    return Overlap::kApart;
  // Two files of one file system: only the same inode is the same file, as
  // no file system can be stored in a file of its own. So no look-up is
  // needed, and a root without /sys (a build chroot) can still run.
  if (S_ISREG(in.st_mode) && S_ISREG(out.st_mode) && in.st_dev == out.st_dev)
    return in.st_ino == out.st_ino ? Overlap::kInput : Overlap::kApart;
  StorageNode in_node = storage_node(in);
  // Only the input's own file system can lie on a disk its device number
  // does not name; an output file overlaps by being the very file.
  Overlap overlap = Overlap::kUnknown;
  if (in_node.kind != StorageNode::Kind::kFile ||
      mount_source(in_fd, in.st_dev, &in_node.mounted_from) != Answer::kFailed)
    overlap = output_overlaps_input(in_node, storage_node(out),
                                    SystemStorage(in_fd, out_fd));
  if (overlap == Overlap::kUnknown)
    *why = storage_unasked();
  return overlap;
}

bool may_be_overlaid_input(int in_fd, int out_fd) {
#ifdef __linux__
  const long kOverlayMagic = 0x794c7630;
  struct stat in, out;
  struct statfs fs;
  if (fstat(in_fd, &in) != 0 || fstat(out_fd, &out) != 0)
    return true;
  if (!S_ISREG(in.st_mode) || in.st_ino != out.st_ino)
    return false;
  return fstatfs(in_fd, &fs) != 0 ||
         static_cast<long>(fs.f_type) == kOverlayMagic;
#else
  (void)in_fd;
  (void)out_fd;
  return false;
#endif
}
