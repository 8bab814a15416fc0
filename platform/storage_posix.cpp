// Whether an output is the input, on any POSIX system: the descriptors'
// own numbers first, then the disks below them (storage.cpp), as the
// system tells of them (storage_linux.cpp; elsewhere none are told of).
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <string>

#include "storage.h"

namespace {

// What holds bytes of its own, as the disk graph sees it: a regular file
// or a disk; not a character device, a socket or a FIFO.
bool holds_bytes(const struct stat& st) {
  return S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
}

// The null device holds no bytes: what is read of it ends at once, whatever
// is written to it. Known by the number of the system's own node.
bool is_null_device(const struct stat& st) {
  struct stat null;
  return stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         null.st_rdev == st.st_rdev;
}

Judgement unknown(const char* call) {
  return Judgement::unknown(Error::last().about(call));
}

Judgement input_if(bool same) { return Judgement::input_if(same); }

}  // namespace

// Writing to the input would destroy it (a regular file, a disk, the file
// behind a disk) or feed it back to ourselves for ever (a FIFO or a pipe,
// a character device). A terminal or /dev/null may well be both.
Judgement output_overlap(int in_fd, int out_fd) {
  struct stat in, out;
  if (fstat(in_fd, &in) != 0 || fstat(out_fd, &out) != 0)
    return unknown("fstat");
  if (S_ISFIFO(in.st_mode))
    return input_if(S_ISFIFO(out.st_mode) && same_file(in, out));
  // A character device is one device by whichever node it is opened: the
  // same one both ways is read and written at once (/dev/zero fed to itself
  // for ever, a flash chip's MTD device). Not a terminal, whose reading and
  // writing are two streams, nor the null device.
  if (S_ISCHR(in.st_mode) && S_ISCHR(out.st_mode) && in.st_rdev == out.st_rdev)
    return input_if(!isatty(in_fd) && !is_null_device(in));
  if (!holds_bytes(in) || !holds_bytes(out))
    return input_if(false);
  // Two files of one file system: only the same inode is the same file, as
  // no file system can be stored in a file of its own. So no look-up is
  // needed, and a root without /sys (a build chroot) can still run.
  if (S_ISREG(in.st_mode) && S_ISREG(out.st_mode) && in.st_dev == out.st_dev)
    return input_if(same_file(in, out));
  StorageNode in_node = node_of_stat(in);
  // Only the input's own file system can lie on a disk its device number
  // does not name; an output file overlaps by being the very file.
  if (in_node.kind == StorageNode::Kind::kFile) {
    Answer source = mount_source(in_fd, in.st_dev, &in_node.mounted_from);
    if (source.kind == Answer::kFailed)
      return Judgement::unknown(source.why);
  }
  return output_overlaps_input(in_node, node_of_stat(out),
                               SystemStorage(in_fd, out_fd));
}

Judgement may_be_overlaid_input(int in_fd, int out_fd) {
  struct stat in, out;
  if (fstat(in_fd, &in) != 0 || fstat(out_fd, &out) != 0)
    return unknown("fstat");
  if (!S_ISREG(in.st_mode) || in.st_ino != out.st_ino)
    return Judgement::apart();
#ifdef __linux__
  const long kOverlayMagic = 0x794c7630;
  struct statfs fs;
  if (fstatfs(in_fd, &fs) != 0)
    return unknown("fstatfs");
  if (static_cast<long>(fs.f_type) == kOverlayMagic)
    return Judgement::unknown(Error::words("the input is read through an overlay"));
#endif
  return Judgement::apart();
}

StorageNode node_of_stat(const struct stat& st) {
  if (S_ISBLK(st.st_mode))
    return {StorageNode::Kind::kDisk, st.st_rdev, 0};
  const FileKey key = key_of_stat(st);
  return {StorageNode::Kind::kFile, static_cast<dev_t>(key.volume),
          static_cast<ino_t>(key.index)};
}

#ifndef __linux__
// No disks are told of here: only the descriptors' own numbers count.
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
