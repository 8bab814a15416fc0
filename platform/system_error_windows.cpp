#include "system_error.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "names_windows.h"

namespace {

// One line: a long message's own line breaks become spaces.
std::string message_of(DWORD error) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0 || !text)
    return "Unknown error " + std::to_string(error);
  std::wstring words(text, n);
  LocalFree(text);
  for (wchar_t& c : words)
    if (c == L'\r' || c == L'\n')
      c = L' ';
  while (!words.empty() && (words.back() == L' ' || words.back() == L'.'))
    words.pop_back();
  return narrow(words.c_str());
}

}  // namespace

// A C runtime call that failed may have left no system error: its errno
// says why.
Error Error::last() {
  DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? runtime(errno) : system(static_cast<int>(error));
}

std::string Error::text() const {
  switch (kind_) {
    case Kind::kNone:
      return std::string();
    case Kind::kWords:
      return words_;
    case Kind::kRuntime:
      return std::strerror(code_);
    default:
      return message_of(static_cast<DWORD>(code_));
  }
}

// Into buffers of its own, with no allocation: it is asked for when the
// memory has run out.
const char* out_of_memory_text() {
  static wchar_t wide[256];
  static char text[1024];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, ERROR_NOT_ENOUGH_MEMORY, 0, wide, 256, nullptr);
  while (n > 0 && (wide[n - 1] == L'\n' || wide[n - 1] == L'\r' ||
                   wide[n - 1] == L' ' || wide[n - 1] == L'.'))
    --n;
  int got = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), text,
                                sizeof text - 1, nullptr, nullptr);
  text[got > 0 ? got : 0] = '\0';
  return text;
}
