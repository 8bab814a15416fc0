#pragma once

#include "files.h"
#include "listing_reader.h"
#include "translate.h"

// The listing's source and the header's sink, on the run's files.
class FileSource : public ByteSource {
 public:
  explicit FileSource(InputFile& file) : file_(file) {}
  std::ptrdiff_t read(char* buf, std::size_t n) override {
    return file_.read(buf, n);
  }

 private:
  InputFile& file_;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(OutputFile& file) : file_(file) {}
  bool write(const char* data, std::size_t n) override {
    return file_.write(data, n);
  }

 private:
  OutputFile& file_;
};
