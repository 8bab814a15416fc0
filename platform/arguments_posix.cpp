/*
 * Keeps argv's own pointers, in order, without copying their text.
 */
#include "arguments.h"

Arguments::Arguments(int argc, char** argv) : args_(argv, argv + argc) {}
