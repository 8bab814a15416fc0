#pragma once

#include <cstddef>

#include "file_key.h"
#include "system_error.h"


// One call on an open file (a descriptor of the C runtime on Windows),
// where each platform has its own call for it but no step of its own.
namespace output_steps {

FileKey key_of(int fd);
Error sync_data(int fd);
Error write_all(int fd, const void* data, std::size_t n);
Error close_fd(int* fd);
int duplicate(int fd);
// The bytes as they are, whatever the descriptor's text mode: for a
// complete output copied over the old file. read_raw sets *got to 0 at
// the end.
Error seek_start(int fd);
Error read_raw(int fd, void* data, std::size_t size, std::size_t* got);
Error write_raw(int fd, const void* data, std::size_t n);
Error size_of(int fd, long long* size);
Error set_size(int fd, long long size);

}  // namespace output_steps
