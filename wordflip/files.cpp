#include "files.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The copy moves whole blocks: going through the stream's own small buffer
// would split each write in two, one of them misaligned.
std::FILE* unbuffered(std::FILE* file) {
  if (file)
    std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

}  // namespace

std::FILE* open_input(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  std::error_code ec;
  if (file && fs::is_directory(path, ec)) {
    std::fclose(file);
    return nullptr;
  }
  return unbuffered(file);
}

std::FILE* open_output(const char* path) {
  return unbuffered(std::fopen(path, "wb"));
}

bool is_same_file(const char* infile, const char* outfile) {
  std::error_code ec;
  if (!fs::is_regular_file(infile, ec))
    return false;  // a pipe or device is not emptied by opening it
  bool same = fs::equivalent(infile, outfile, ec);
  return same && !ec;
}

void remove_partial_output(const char* path) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec))
    std::remove(path);
}

std::ptrdiff_t FileSource::read(unsigned char* buf, std::size_t n) {
  std::size_t got = std::fread(buf, 1, n, file_);
  if (got == 0 && std::ferror(file_))
    return -1;
  return static_cast<std::ptrdiff_t>(got);
}

bool FileSink::write(const unsigned char* data, std::size_t n) {
  return std::fwrite(data, 1, n, file_) == n;
}
