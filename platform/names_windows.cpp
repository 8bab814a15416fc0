/*
 * Converts names between UTF-8 and UTF-16 and builds full prefixed paths, each by asking the
 * system for the size first and then filling a string of that size; a failed conversion gives an
 * empty string, a failed long_path() its argument.
 */
#include "names_windows.h"

#include <windows.h>

std::wstring widen(const char* utf8) {
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  // The size counts the terminator, so an empty name gives 1 and 0 is a failure.
  if (size <= 0)
    return std::wstring();
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &out[0], size);
  out.pop_back();  // the terminator, which std::wstring keeps of its own
  return out;
}

std::string narrow(const wchar_t* utf16) {
  int size = WideCharToMultiByte(CP_UTF8, 0, utf16, -1, nullptr, 0, nullptr,
                                 nullptr);
  if (size <= 0)
    return std::string();
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16, -1, &out[0], size, nullptr, nullptr);
  out.pop_back();
  return out;
}

namespace {

bool starts_with(const std::wstring& path, const wchar_t* prefix) {
  return path.compare(0, wcslen(prefix), prefix) == 0;
}

// The console's own names, which only CreateFileW's own parsing knows.
bool names_console(const std::wstring& path) {
  return _wcsicmp(path.c_str(), L"CONIN$") == 0 ||
         _wcsicmp(path.c_str(), L"CONOUT$") == 0;
}

}  // namespace

std::wstring long_path(const std::wstring& path) {
  if (path.empty() || starts_with(path, L"\\\\?\\") ||
      starts_with(path, L"\\??\\") || names_console(path))
    return path;
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0)
    return path;
  std::wstring full(size, L'\0');
  DWORD got = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
  // Success returns the length without the terminator, so below size; a path that has grown since
  // the first call returns more.
  if (got == 0 || got >= size)
    return path;
  full.resize(got);
  // Tested before the UNC case, as these also begin with two backslashes; there \\server\share
  // becomes \\?\UNC\server\share.
  if (starts_with(full, L"\\\\.\\") || starts_with(full, L"\\\\?\\"))
    return full;  // a device: NUL, COM1, \\.\pipe\...
  if (starts_with(full, L"\\\\"))
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}
