#pragma once

#ifndef _WIN32
#include <sys/stat.h>
#endif

// Which file: device and inode, or volume and file ID (Windows: 128 bits
// where the file system has them, the upper half in high). Two keys name
// one file when all of them match: each platform makes its keys so.
struct FileKey {
  unsigned long long volume = 0;
  unsigned long long index = 0;
  unsigned long long high = 0;
};

inline bool operator==(const FileKey& a, const FileKey& b) {
  return a.volume == b.volume && a.index == b.index && a.high == b.high;
}
inline bool operator!=(const FileKey& a, const FileKey& b) { return !(a == b); }

#ifndef _WIN32
inline FileKey key_of_stat(const struct stat& st) {
  return {static_cast<unsigned long long>(st.st_dev),
          static_cast<unsigned long long>(st.st_ino), 0};
}

inline bool same_file(const struct stat& a, const struct stat& b) {
  return key_of_stat(a) == key_of_stat(b);
}
#endif
