#pragma once

#include <cstdio>

#include "flip.h"

// What wordflip asks of the file system beyond plain streams: the checks
// that read differently on each platform live here.

// Opens infile as raw bytes; a directory counts as a file that can't be
// opened, as it does on Windows.
std::FILE* open_input(const char* path);

// Opens (creates or empties) outfile for raw bytes.
std::FILE* open_output(const char* path);

// True when opening outfile for writing would empty infile: both name the
// same regular file, through the same path, a hard link or a symbolic link.
bool is_same_file(const char* infile, const char* outfile);

// Removes an incomplete output if, and only if, it is a regular file: a
// device such as /dev/full or a FIFO is left alone.
void remove_partial_output(const char* path);

class FileSource : public ByteSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  std::ptrdiff_t read(unsigned char* buf, std::size_t n) override;

 private:
  std::FILE* file_;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  bool write(const unsigned char* data, std::size_t n) override;

 private:
  std::FILE* file_;
};
