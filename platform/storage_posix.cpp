#include "storage.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>
#include <string>

bool operator==(const StorageNode& a, const StorageNode& b) {
  return a.kind == b.kind && a.device == b.device && a.inode == b.inode;
}

namespace {

// Enough for any real stack of loop devices, partitions and volumes; a
// loop device set up on itself, by way of others, must not hang the check.
constexpr std::size_t kMaxNodes = 64;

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

// start, then all that it rests on, to kMaxNodes nodes.
std::vector<Edge> below(const StorageNode& start, const StorageMap& map) {
  std::vector<Edge> edges{{-1, start, false}};
  for (std::size_t i = 0; i < edges.size() && edges.size() < kMaxNodes; ++i) {
    const StorageNode node = edges[i].node;
    int from = static_cast<int>(i);
    if (node.kind == StorageNode::Kind::kFile) {
      edges.push_back({from, disk(node.device), false});
      if (node.mounted_from != 0 && node.mounted_from != node.device)
        edges.push_back({from, disk(node.mounted_from), false});
      continue;
    }
    dev_t whole;
    StorageNode backing;
    if (map.whole_disk(node.device, &whole))
      edges.push_back({from, disk(whole), false});
    if (map.loop_backing(node.device, &backing))
      edges.push_back({from, backing, true});
    for (dev_t part : map.made_of(node.device))
      edges.push_back({from, disk(part), false});
  }
  return edges;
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

#ifdef __linux__
// /sys/dev/block/MAJOR:MINOR describes each disk the kernel knows.
std::string sys_block(dev_t device, const char* entry) {
  return "/sys/dev/block/" + std::to_string(major(device)) + ":" +
         std::to_string(minor(device)) + "/" + entry;
}

bool parse_device(const std::string& line, dev_t* device) {
  unsigned maj, min;
  if (std::sscanf(line.c_str(), "%u:%u", &maj, &min) != 2)
    return false;
  *device = makedev(maj, min);
  return true;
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
    // A partition has a "partition" entry; its folder's parent is the disk.
    return stat(sys_block(partition, "partition").c_str(), &st) == 0 &&
           read_line(sys_block(partition, "../dev"), &line) &&
           parse_device(line, whole);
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

  // A device-mapper volume or a RAID array lists its disks in "slaves".
  std::vector<dev_t> made_of(dev_t device) const override {
    std::vector<dev_t> parts;
    std::string folder = sys_block(device, "slaves");
    DIR* dir = opendir(folder.c_str());
    if (!dir)
      return parts;
    while (struct dirent* entry = readdir(dir)) {
      std::string line;
      dev_t part;
      if (entry->d_name[0] != '.' &&
          read_line(folder + "/" + entry->d_name + "/dev", &line) &&
          parse_device(line, &part))
        parts.push_back(part);
    }
    closedir(dir);
    return parts;
  }

};
#else
class SysStorage : public StorageMap {
 public:
  bool whole_disk(dev_t, dev_t*) const override { return false; }
  bool loop_backing(dev_t, StorageNode*) const override { return false; }
  std::vector<dev_t> made_of(dev_t) const override { return {}; }
};
#endif

}  // namespace

const StorageMap& system_storage() {
  static const SysStorage map;
  return map;
}

#ifdef __linux__
// /proc/self/fdinfo names the mount that the file is on; the mount table
// names its source.
bool mount_source(int fd, dev_t* disk) {
  std::FILE* info = std::fopen(("/proc/self/fdinfo/" + std::to_string(fd)).c_str(), "re");
  if (!info)
    return false;
  char line[512];
  long mount = -1;
  while (mount < 0 && std::fgets(line, sizeof line, info))
    std::sscanf(line, "mnt_id: %ld", &mount);
  std::fclose(info);
  std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
  if (mount < 0 || !table) {
    if (table)
      std::fclose(table);
    return false;
  }
  bool found = false;
  char entry[8192];
  while (!found && std::fgets(entry, sizeof entry, table)) {
    long id;
    const char* dash = std::strstr(entry, " - ");
    char type[256], from[4096];
    struct stat st;
    found = std::sscanf(entry, "%ld", &id) == 1 && id == mount && dash &&
            std::sscanf(dash + 3, "%255s %4095s", type, from) == 2 &&
            from[0] == '/' && stat(from, &st) == 0 && S_ISBLK(st.st_mode);
    if (found)
      *disk = st.st_rdev;
  }
  std::fclose(table);
  return found;
}
#else
bool mount_source(int, dev_t*) { return false; }
#endif

bool output_overlaps_input(const StorageNode& in, const StorageNode& out,
                           const StorageMap& map) {
  std::vector<Edge> ins = below(in, map);
  // A file overlaps only itself, or the file behind a loop device that the
  // input is read through. Writing a file on a disk that the input is read
  // from does not change the input's bytes.
  if (out.kind == StorageNode::Kind::kFile)
    return contains(ins, out);
  std::vector<Edge> outs = below(out, map);
  // Where the two meet, they share bytes when one is the other, or when
  // one side covers all of what they meet in. Two files of one file
  // system, two partitions of one disk, two volumes of one disk are apart.
  for (const Edge& edge : ins) {
    const StorageNode& node = edge.node;
    if (!contains(outs, node))
      continue;
    if (node == in || node == out || reached_whole(ins, node, outs) ||
        reached_whole(outs, node, ins))
      return true;
  }
  return false;
}
