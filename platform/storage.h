#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "file_key.h"
#include "system_error.h"
#include "verdict.h"

// Whether an output is the input, by any route: the same file, the same
// FIFO or character device, the disk that holds the input, the file behind
// a loop device. The rest of the platform asks it through output_overlap()
// and may_be_overlaid_input() (at the end); the graph and the system's
// answers before them are declared here for the tests.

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

// What the system said when asked: there is such a relation, there is
// none, or it could not be asked (a read failed, no descriptor was left),
// which the check must never take for "none"; then why says what.
struct Answer {
  enum Kind { kFound, kNone, kFailed };
  Answer(Kind k, Error reason = Error()) : kind(k), why(std::move(reason)) {}
  Kind kind;
  Error why;
};

// What the system says of its disks: a partition's whole disk, the file or
// disk behind a loop device, the disks that a device-mapper or RAID device
// is made of. Faked in the tests.
class StorageMap {
 public:
  virtual ~StorageMap() = default;
  virtual Answer whole_disk(dev_t partition, dev_t* disk) const = 0;
  virtual Answer loop_backing(dev_t loop, StorageNode* backing) const = 0;
  // Found: parts holds at least one disk.
  virtual Answer made_of(dev_t device, std::vector<dev_t>* parts) const = 0;
};

// Whether writing out could change what is read from in. A file on a disk
// that the input is read from can't: only that disk itself, or a part of
// it, can. Unknown when some part of either could not be looked up, with
// the first such reason.
Judgement output_overlaps_input(const StorageNode& in, const StorageNode& out,
                                    const StorageMap& map);

#ifndef _WIN32
// Asked of the running system, on POSIX systems (Windows tells the input
// by its file ID alone).

// The map of the running system: on Linux /sys, and each loop device's
// status from the kernel; elsewhere an empty one. A disk that fd_a or fd_b
// is open on is asked through that descriptor, needing no other.
class SystemStorage : public StorageMap {
 public:
  SystemStorage(int fd_a, int fd_b) : fds_{fd_a, fd_b} {}
  Answer whole_disk(dev_t partition, dev_t* disk) const override;
  Answer loop_backing(dev_t loop, StorageNode* backing) const override;
  Answer made_of(dev_t device, std::vector<dev_t>* parts) const override;

 private:
  int fds_[2];
};

// A disk by its own device number; anything else as the file it is, by its
// file key.
StorageNode node_of_stat(const struct stat& st);

// The disk that the file system of the file open on fd was mounted from,
// as the mount table says, where its device is no disk of its own (that
// one the map follows itself).
Answer mount_source(int fd, dev_t device, dev_t* disk);

#ifdef __linux__
// What a loop device's status (LOOP_GET_STATUS64) says backs it: a disk, or
// a file by its device and inode, in the kernel's encoding of device
// numbers. Failed where it gives no numbers at all.
struct loop_info64;
Answer loop_status_backing(const struct loop_info64& info, StorageNode* backing);

// A line of /proc/self/mountinfo: its mount's number, and its source with
// the kernel's escapes (\040 for a space, \011, \012, \134) decoded.
// False where the line has no such fields.
bool parse_mountinfo_line(const std::string& line, unsigned long* id,
                          std::string* source);
#endif

// in_fd and out_fd are the run's open input and output. Unknown where the
// system could not be asked (a failed read under /sys or /proc, no
// descriptor left), and why says what: never taken for apart.
Judgement output_overlap(int in_fd, int out_fd);

// A file read through an overlay mount has the inode number of its file in
// a layer below, but a device number of the overlay's own: an output with
// that inode number may be that very file: unknown, with the
// reason, where that can't be told.
Judgement may_be_overlaid_input(int in_fd, int out_fd);
#endif
