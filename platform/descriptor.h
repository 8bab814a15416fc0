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
Error copy_fd(int from, int to);  // all of from, from the start of each, as raw bytes
Error size_of(int fd, long long* size);
Error set_size(int fd, long long size);

}  // namespace output_steps
