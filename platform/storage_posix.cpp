#include "storage.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>
#include <string>

bool operator==(const StorageNode& a, const StorageNode& b) {
  return a.kind == b.kind && a.device == b.device && a.inode == b.inode;
}

namespace {

// Deep enough for any real stack of loop devices and partitions; a loop
// device set up on itself, by way of others, must not hang the check.
constexpr int kMaxDepth = 32;

StorageNode disk(dev_t device) {
  return {StorageNode::Kind::kDisk, device, 0};
}

// The first thing below node: a file's disk, a partition's whole disk, a
// loop device's file or disk. *whole tells whether node covers all of it,
// as a loop device does, or only a part, as a file or a partition does.
// Returns false when nothing is known below node.
bool below(const StorageNode& node, const StorageMap& map, StorageNode* next,
           bool* whole) {
  *whole = false;
  if (node.kind == StorageNode::Kind::kFile) {
    *next = disk(node.device);
    return true;
  }
  dev_t whole_disk;
  if (map.whole_disk(node.device, &whole_disk)) {
    *next = disk(whole_disk);
    return true;
  }
  *whole = true;
  return map.loop_backing(node.device, next);
}

// node, then all that it rests on, with how each was reached.
struct Step {
  StorageNode node;
  bool whole;  // the node before this one covers all of it
};

int chain(const StorageNode& start, const StorageMap& map, Step* steps) {
  steps[0] = {start, false};
  int n = 1;
  while (n < kMaxDepth &&
         below(steps[n - 1].node, map, &steps[n].node, &steps[n].whole))
    ++n;
  return n;
}

#ifdef __linux__
// /sys/dev/block/MAJOR:MINOR describes each disk the kernel knows.
std::string sys_block(dev_t device, const char* entry) {
  return "/sys/dev/block/" + std::to_string(major(device)) + ":" +
         std::to_string(minor(device)) + "/" + entry;
}

bool read_line(const std::string& path, std::string* line) {
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (!file)
    return false;
  char buf[4096];
  bool got = std::fgets(buf, sizeof buf, file) != nullptr;
  std::fclose(file);
  if (!got)
    return false;
  line->assign(buf, std::strcspn(buf, "\n"));
  return true;
}

class SysStorage : public StorageMap {
 public:
  bool whole_disk(dev_t partition, dev_t* whole) const override {
    struct stat st;
    std::string line;
    unsigned maj, min;
    // A partition has a "partition" entry; its folder's parent is the disk.
    if (stat(sys_block(partition, "partition").c_str(), &st) != 0 ||
        !read_line(sys_block(partition, "../dev"), &line) ||
        std::sscanf(line.c_str(), "%u:%u", &maj, &min) != 2)
      return false;
    *whole = makedev(maj, min);
    return true;
  }

  bool loop_backing(dev_t loop, StorageNode* backing) const override {
    std::string path;
    struct stat st;
    if (!read_line(sys_block(loop, "loop/backing_file"), &path) ||
        stat(path.c_str(), &st) != 0)
      return false;
    if (S_ISBLK(st.st_mode))
      *backing = disk(st.st_rdev);
    else
      *backing = {StorageNode::Kind::kFile, st.st_dev, st.st_ino};
    return true;
  }
};
#else
class SysStorage : public StorageMap {
 public:
  bool whole_disk(dev_t, dev_t*) const override { return false; }
  bool loop_backing(dev_t, StorageNode*) const override { return false; }
};
#endif

}  // namespace

const StorageMap& system_storage() {
  static const SysStorage map;
  return map;
}

bool output_overlaps_input(const StorageNode& in, const StorageNode& out,
                           const StorageMap& map) {
  Step ins[kMaxDepth], outs[kMaxDepth];
  int n_in = chain(in, map, ins);
  if (out.kind == StorageNode::Kind::kFile) {
    // A file overlaps only itself, or the file behind a loop device that
    // the input is read through. Writing a file on a disk that the input
    // is read from does not change the input's bytes.
    for (int i = 0; i < n_in; ++i)
      if (ins[i].node == out)
        return true;
    return false;
  }
  int n_out = chain(out, map, outs);
  // Where the two first meet, they share bytes unless each came there as a
  // separate part of it: two files of one file system, two partitions of
  // one disk.
  for (int i = 0; i < n_in; ++i)
    for (int j = 0; j < n_out; ++j)
      if (ins[i].node == outs[j].node)
        return i == 0 || j == 0 || ins[i].whole || outs[j].whole;
  return false;
}
