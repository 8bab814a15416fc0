/*
 * Converts terminated strings between UTF-8 and UTF-16 in two calls, one to measure and one to
 * fill; a failed measurement gives an empty string.
 */
#include "utf16_windows.h"

#include <windows.h>

std::wstring widen(const char* utf8) {
  // Length -1 counts the terminator too: "ab" measures 3.
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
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
