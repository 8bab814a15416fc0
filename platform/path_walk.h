#pragma once

#include <sys/stat.h>

#include <string>

#include "system_error.h"

// Where a path leads, on POSIX systems, found once and then used: the
// input's path and the output's are each walked a name at a time, every
// link looked at before it is followed, and what the walk found is what is
// opened and compared, never the path looked up again by the system.
namespace path_walk {

// The run's own descriptor that the path names (/dev/stdin, /dev/fd/N, a
// link to one), once the system confirms that it leads to the very file
// open there; else the folder of the last name of the path's chain of
// links, open, and that name, with what is there.
struct Location {
  int own = -1;
  int dir = -1;
  std::string name;
  bool exists = false;
  struct stat st = {};  // what name is (never a link but below), where it exists
  // name is a link of /proc that the kernel follows to the file open
  // there, which st is: it is opened through that link.
  bool through_proc = false;
  // Why, where the path could not be walked; through_proc, why the link's
  // words could not be, if they led nowhere for a reason of the walk's.
  Error error;
};

// A link of /proc whose words lead nowhere (another process's pipe, socket
// or deleted file: "pipe:[123]"), or to another file than the one open
// there, is taken as the kernel takes it: it leads to that file. One on the
// way to a folder (/proc/PID/root, /proc/PID/cwd) is followed as the kernel
// follows it, whatever its words.
//
// False, with location->error, where the path can't be walked: a folder
// on the way missing, a loop, more than 40 links, a link of another user
// in a sticky folder that all may write.
bool locate(const char* path, Location* location);

// What the located path leads to: the own descriptor's file, or what is
// at the name; false where there is nothing, or the descriptor is closed.
bool identify(const Location& location, struct stat* st);

// Closes the folder; the own descriptor is the caller's, and stays open.
void release(Location* location);

}  // namespace path_walk
