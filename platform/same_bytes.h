#pragma once

#include <cstddef>

#include "output_steps.h"

// Whether the complete new output, open on fd, holds exactly the bytes of
// the old file that place names, so that the old one may be left as it is
// (--compare). Read a block at a time into fixed buffers, whatever the
// size; the bytes as they are on the disk, whatever the text mode. False
// wherever that is not known: no old file, one that can't be opened to be
// read or is no longer the file found there, a read that fails. The
// output is then written as without the option, which is always safe.
bool same_bytes(int fd, const OutputPlace& place);

// The size of the blocks compared, whose edges the tests cross.
const std::size_t kCompareBlock = std::size_t{64} * 1024;
