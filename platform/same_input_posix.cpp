#include "same_input.h"

#include <sys/stat.h>

#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <cstring>

#include "storage.h"

namespace {

// Regular files and disks, as the storage check sees them; false for what
// holds no bytes of its own (a terminal, /dev/null, a socket).
bool storage_node(int fd, const struct stat& st, StorageNode* node) {
  if (S_ISREG(st.st_mode)) {
    *node = {StorageNode::Kind::kFile, st.st_dev, st.st_ino};
    mount_source(fd, &node->mounted_from);
  } else if (S_ISBLK(st.st_mode))
    *node = {StorageNode::Kind::kDisk, st.st_rdev, 0};
  else
    return false;
  return true;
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
Overlap output_overlap(int in_fd, int out_fd) {
  struct stat in, out;
  if (fstat(in_fd, &in) != 0 || fstat(out_fd, &out) != 0)
    return Overlap::kUnknown;
  if (S_ISFIFO(in.st_mode))
    return S_ISFIFO(out.st_mode) && same_file(in, out) ? Overlap::kInput
                                                        : Overlap::kApart;
  StorageNode in_node, out_node;
  if (storage_node(in_fd, in, &in_node) &&
      storage_node(out_fd, out, &out_node) &&
      output_overlaps_input(in_node, out_node, system_storage()))
    return Overlap::kInput;
  return Overlap::kApart;
}

bool may_be_overlaid_input(int in_fd, int out_fd) {
#ifdef __linux__
  const long kOverlayMagic = 0x794c7630;
  struct stat in, out;
  struct statfs fs;
  return fstat(in_fd, &in) == 0 && fstat(out_fd, &out) == 0 &&
         S_ISREG(in.st_mode) && in.st_ino == out.st_ino &&
         fstatfs(in_fd, &fs) == 0 &&
         static_cast<long>(fs.f_type) == kOverlayMagic;
#else
  (void)in_fd;
  (void)out_fd;
  return false;
#endif
}
