#include "system_error.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "utf16_windows.h"

namespace {

std::string message_of(DWORD error) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0 || !text)
    return "error " + std::to_string(error);
  std::wstring words(text, n);
  LocalFree(text);
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                            words.back() == L' ' || words.back() == L'.'))
    words.pop_back();
  return narrow(words.c_str());
}

}  // namespace

std::string system_error_text() {
  DWORD error = GetLastError();
  if (error == ERROR_SUCCESS)
    return std::strerror(errno);
  return message_of(error);
}

std::string out_of_memory_text() { return message_of(ERROR_NOT_ENOUGH_MEMORY); }
