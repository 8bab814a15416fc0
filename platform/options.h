#pragma once

#include "arguments.h"

// The options both tools take, before their other arguments, in any
// order: -q/--quiet and -C/--compare. The first argument that is none of
// them is the first of the others, so a file named -q or -C is given as
// ./-q or ./-C.
struct Options {
  bool quiet = false;    // print nothing unless the run fails
  bool compare = false;  // leave an output whose bytes would not change
  int first = 1;         // the first argument after the options
};

Options read_options(const Arguments& args);
