#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The command line, as UTF-8 on every platform. On Windows it is taken from
// the wide command line, so that a file name outside the code page reaches
// the program whole; elsewhere the arguments pass as they are. Made first
// thing in main, it also sees that descriptors 0, 1 and 2 are open (on
// /dev/null where the caller closed them).
class Arguments {
 public:
  Arguments(int argc, char** argv);

  // How many, the program's own name included, as argc counts.
  int size() const { return static_cast<int>(args_.size()); }
  const char* operator[](int i) const {
    return args_[static_cast<std::size_t>(i)];
  }

 private:
  std::vector<std::string> owned_;  // the converted text, where there is any
  std::vector<const char*> args_;
};
