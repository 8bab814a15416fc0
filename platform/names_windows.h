#pragma once

#include <string>

// Windows speaks UTF-16 in its wide calls; the programs speak UTF-8. The
// narrow calls would read names in the ANSI code page, where a name outside
// it can't be found, so every name crosses here.
std::wstring widen(const char* utf8);
std::string narrow(const wchar_t* utf16);

// The full form of a path, \\?\C:\... or \\?\UNC\server\share\..., that
// no length limit cuts short and no later change of folder moves: the
// form every file is opened by. Device names (NUL, CON, CONOUT$, \\.\...)
// are left as they are, as that form would take them for files.
std::wstring long_path(const std::wstring& path);
