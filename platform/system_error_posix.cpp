#include "system_error.h"

#include <errno.h>

#include <cstring>

std::string system_error_text() { return std::strerror(errno); }

const char* out_of_memory_text() { return std::strerror(ENOMEM); }
