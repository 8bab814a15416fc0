/*
 * Opens, compares and removes files by path, and wraps stdio streams, which their opener still has
 * to close, as byte source and sink.
 */
#include "files.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::FILE* open_listing(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  std::error_code ec;
  // On POSIX systems fopen can open a directory for reading, and only the reads would then fail.
  if (file && fs::is_directory(path, ec)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

bool same_file(const char* input, const char* output) {
  std::error_code ec;
  return fs::is_regular_file(input, ec) && fs::equivalent(input, output, ec) &&
         !ec;
}

void remove_incomplete(const char* path) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec))
    std::remove(path);
}

std::ptrdiff_t FileSource::read(char* buf, std::size_t n) {
  std::size_t got = std::fread(buf, 1, n, file_);
  // Bytes that arrived before an error are still handed over; -1 means none did.
  if (got == 0 && std::ferror(file_))
    return -1;
  return static_cast<std::ptrdiff_t>(got);
}

bool FileSink::write(const char* data, std::size_t n) {
  return std::fwrite(data, 1, n, file_) == n;
}
