/*
 * Captures the error of a call that has just failed and turns it into words, with one branch for
 * Windows and one for other systems. An Error keeps only its kind and number; text() looks the
 * words up by kind when asked. On Windows a C runtime call is bracketed: clear_crt_error() before
 * it and crt_error() straight after it fails, as both work on the thread's errno, _doserrno and
 * last error.
 */
#include "system_error.h"

#include <errno.h>

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include "windows_files.h"
#endif

namespace {

#ifdef _WIN32
// One line: a long message's own line breaks become spaces.
std::string message_of(int code) {
  DWORD error = static_cast<DWORD>(code);
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in text, so LocalFree must release it.
  // Inserts are ignored because no arguments are passed to fill them.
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
  // "Access is denied. " ends up as "Access is denied", so it can stand inside a longer sentence.
  while (!words.empty() && (words.back() == L' ' || words.back() == L'.'))
    words.pop_back();
  return narrow(words.c_str());
}
#else
std::string message_of(int code) { return std::strerror(code); }
#endif

}  // namespace

std::string Error::text() const {
  switch (kind_) {
    case Kind::kNone:
      return std::string();
    case Kind::kWords:
      return words_;
    case Kind::kRuntime:
      return std::strerror(code_);
    default:
      return message_of(code_);
  }
}

#ifdef _WIN32

// A C runtime call that failed may have left no system error: its errno
// says why.
Error Error::last() {
  DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? runtime(errno) : system(static_cast<int>(error));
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
  // With an explicit length no terminator is written, so one byte is held back for it. If the
  // message lookup or the conversion fails, got is 0 and the text is empty.
  int got = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), text,
                                sizeof text - 1, nullptr, nullptr);
  text[got > 0 ? got : 0] = '\0';
  return text;
}

void clear_crt_error() {
  errno = 0;
  _doserrno = 0;
  SetLastError(ERROR_SUCCESS);
}

namespace {

DWORD error_of_errno(int error) {
  switch (error) {
    case ENOSPC: return ERROR_DISK_FULL;
    case EACCES: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    default: return ERROR_SUCCESS;  // then errno's own words are given
  }
}

}  // namespace

Error crt_error() {
  unsigned long dos = _doserrno;
  // _doserrno wins where it is set. With it at 0, ENOSPC becomes ERROR_DISK_FULL, while an errno
  // outside the table stays a runtime error.
  DWORD error = dos != 0 ? static_cast<DWORD>(dos) : error_of_errno(errno);
  return error != ERROR_SUCCESS ? Error::system(static_cast<int>(error))
                                : Error::runtime(errno);
}

#else

Error Error::last() { return system(errno); }

const char* out_of_memory_text() { return std::strerror(ENOMEM); }

#endif
