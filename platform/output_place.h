#pragma once

#include <string>

// What the platform's steps know of an output's file, kept out of what the
// programs see.

// Which file: device and inode, or volume and file ID (Windows: 128 bits
// where the file system has them, the upper half in high).
struct FileKey {
  unsigned long long volume = 0;
  unsigned long long index = 0;
  unsigned long long high = 0;
};

// Where the output is named: a name in a folder (POSIX: open as dir; on
// Windows name is a full path), and the file that was there.
struct OutputPlace {
  int dir = -1;
  std::string name;
  bool exists = false;
  FileKey key;
};
