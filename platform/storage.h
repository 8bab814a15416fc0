#pragma once

#include <sys/types.h>

#include <vector>

// Where the bytes of a file or a disk live, so that an output is never
// written over any part of the input: not the same file, not a disk that
// holds the input's file system, not the whole disk of a partition (or a
// partition of a whole disk), not the file behind a loop device, stacked to
// any depth, nor a disk that a volume or an array is made of.

struct StorageNode {
  enum class Kind { kFile, kDisk };
  Kind kind;
  dev_t device;  // a file's device; a disk's own device number
  ino_t inode;   // a file's inode; 0 for a disk
  // A file's: the disk its file system was mounted from, where that is not
  // its device (btrfs gives each subvolume a number of its own); else 0.
  dev_t mounted_from = 0;
};

bool operator==(const StorageNode& a, const StorageNode& b);

// What the system says of its disks: a partition's whole disk, the file or
// disk behind a loop device, the disks that a device-mapper or RAID device
// is made of. Faked in the tests.
class StorageMap {
 public:
  virtual ~StorageMap() = default;
  virtual bool whole_disk(dev_t partition, dev_t* disk) const = 0;
  virtual bool loop_backing(dev_t loop, StorageNode* backing) const = 0;
  virtual std::vector<dev_t> made_of(dev_t device) const = 0;
};

// The disk that the file system of the file open on fd was mounted from,
// as the mount table says; false where it can't tell.
bool mount_source(int fd, dev_t* disk);

// The map of the running system (Linux: /sys; elsewhere an empty one).
const StorageMap& system_storage();

// True when writing out could change what is read from in. A file on a
// disk that the input is read from is not: only that disk itself, or a
// part of it, is.
bool output_overlaps_input(const StorageNode& in, const StorageNode& out,
                           const StorageMap& map);
