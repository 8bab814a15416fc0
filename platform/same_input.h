#pragma once

#include <sys/stat.h>

#include <string>

#include "storage.h"

// Whether an output is the input, by any route: the same file, the same
// FIFO, the disk that holds the input, the file behind a loop device.

inline bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when a and b name one FIFO.
bool same_fifo(const char* a, const char* b);

// The names of standard input. Where it is a socket, as some build tools
// and language runtimes hand their children, Linux can't open it by name.
bool names_standard_input(const char* path);

// in_fd and out_fd are the run's open input and output. Unknown where the
// system could not be asked (a failed read under /sys or /proc, no
// descriptor left), and *why says what: never taken for apart.
Overlap output_overlap(int in_fd, int out_fd, std::string* why);

// A file read through an overlay mount has the inode number of its file in
// a layer below, but a device number of the overlay's own: an output with
// that inode number may be that very file. True also where that can't be
// told.
bool may_be_overlaid_input(int in_fd, int out_fd);
