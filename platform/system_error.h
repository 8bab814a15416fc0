#pragma once

#include <string>

// The system's own words for the error of the call that has just failed:
// strerror of errno on POSIX; on Windows FormatMessageW of GetLastError()
// as UTF-8, without its trailing period and line end.
std::string system_error_text();

// The words for running out of memory, which no call reported: kept where
// asking for them needs no memory.
const char* out_of_memory_text();
