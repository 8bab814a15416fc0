#pragma once

#include <string>

// Windows speaks UTF-16 in its wide calls; the programs speak UTF-8. The
// narrow calls would read names in the ANSI code page, where a name outside
// it can't be found, so every name crosses here.
std::wstring widen(const char* utf8);
std::string narrow(const wchar_t* utf16);
