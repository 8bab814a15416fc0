#pragma once

#include <cstdio>

#include "listing_reader.h"
#include "translate.h"

// Everything the tool asks of the file system that differs between
// platforms lives here, behind checks that read the same everywhere.

// Opens the listing as raw bytes; the text rules are the reader's. A
// directory counts as a listing that can't be opened, as on Windows.
std::FILE* open_listing(const char* path);

// True when writing to output would overwrite the input: both name the
// same regular file, through the same path, a hard link or a symbolic link.
bool same_file(const char* input, const char* output);

// Removes an incomplete output, but only a regular file: never a device, a
// FIFO or anything else the user pointed us at.
void remove_incomplete(const char* path);

class FileSource : public ByteSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  std::ptrdiff_t read(char* buf, std::size_t n) override;

 private:
  std::FILE* file_;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  bool write(const char* data, std::size_t n) override;

 private:
  std::FILE* file_;
};
