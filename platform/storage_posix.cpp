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
// loop device's file. Returns false when there is nothing known below it.
bool below(const StorageNode& node, const StorageMap& map, StorageNode* next) {
  if (node.kind == StorageNode::Kind::kFile) {
    *next = disk(node.device);
    return true;
  }
  dev_t whole;
  if (map.whole_disk(node.device, &whole)) {
    *next = disk(whole);
    return true;
  }
  return map.loop_backing(node.device, next);
}

bool rests_on(const StorageNode& upper, const StorageNode& lower,
              const StorageMap& map) {
  StorageNode node = upper;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    StorageNode next;
    if (!below(node, map, &next))
      return false;
    if (next == lower)
      return true;
    node = next;
  }
  return false;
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
  if (in == out || rests_on(in, out, map))
    return true;
  // Writing a disk that the input rests on, or a part of it, changes it;
  // writing a file on it does not change the input's bytes.
  return out.kind == StorageNode::Kind::kDisk && rests_on(out, in, map);
}
