#pragma once

#include <string>

// The full form of a path, \\?\C:\... or \\?\UNC\server\share\..., that
// no length limit cuts short and no later change of folder moves: the
// form every file is opened by. Device names (NUL, CON, CONOUT$, \\.\...)
// are left as they are, as that form would take them for files.
std::wstring long_path(const std::wstring& path);
