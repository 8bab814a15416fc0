/*
 * Walks the arguments from index 1, setting a flag for each option: with -q -C in, first ends at
 * 3; with options alone, at args.size().
 */
#include "options.h"

#include <cstring>

namespace {

bool is(const char* arg, const char* short_name, const char* long_name) {
  return std::strcmp(arg, short_name) == 0 || std::strcmp(arg, long_name) == 0;
}

}  // namespace

Options read_options(const Arguments& args) {
  Options options;
  for (; options.first < args.size(); ++options.first) {
    const char* arg = args[options.first];
    if (is(arg, "-q", "--quiet"))
      options.quiet = true;
    else if (is(arg, "-C", "--compare"))
      options.compare = true;
    else
      break;
  }
  return options;
}
