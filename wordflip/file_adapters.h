#pragma once

#include "files.h"
#include "flip.h"

// The copy's source and sink, on the run's input and output files.
class FileSource : public ByteSource {
 public:
  explicit FileSource(InputFile& file) : file_(file) {}
  std::ptrdiff_t read(unsigned char* buf, std::size_t n) override {
    return file_.read(buf, n);
  }

 private:
  InputFile& file_;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(OutputFile& file) : file_(file) {}
  bool write(const unsigned char* data, std::size_t n) override {
    return file_.write(data, n);
  }

 private:
  OutputFile& file_;
};
