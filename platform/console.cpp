#include "console.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include "windows_files.h"
#endif

namespace {

#ifdef _WIN32

// A console takes wide text; a file, a pipe or NUL (a character device
// too, but no console) takes bytes.
bool is_console(std::FILE* stream) {
  HANDLE handle = handle_of(_fileno(stream));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR &&
         GetConsoleMode(handle, &mode);
}

bool continues(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; }

// The length of the next piece of text to show: up to a newline, and
// within a buffer of fixed size, cut between whole characters.
std::size_t piece_of(const char* text, std::size_t size) {
  const std::size_t kMost = 512;
  std::size_t piece = size < kMost ? size : kMost;
  if (piece < size) {
    std::size_t whole = piece;
    while (whole > 0 && continues(text[whole]))
      --whole;
    if (whole > 0)
      piece = whole;
  }
  const void* newline = std::memchr(text, '\n', piece);
  if (newline)
    piece = static_cast<std::size_t>(static_cast<const char*>(newline) - text) + 1;
  return piece;
}

// Shown through WriteConsoleW, in pieces that a buffer on the stack holds
// (it is asked for when memory has run out), each newline as CR LF, as
// text mode writes it.
Error write_wide(HANDLE console, const char* text, std::size_t size) {
  wchar_t wide[520];
  while (size > 0) {
    std::size_t piece = piece_of(text, size);
    bool ends_line = text[piece - 1] == '\n';
    int bytes = static_cast<int>(piece - (ends_line ? 1 : 0));
    int n = 0;
    if (bytes > 0) {
      n = MultiByteToWideChar(CP_UTF8, 0, text, bytes, wide, 512);
      if (n == 0)
        return Error::last();
    }
    if (ends_line) {
      wide[n++] = L'\r';
      wide[n++] = L'\n';
    }
    for (DWORD done = 0; done < static_cast<DWORD>(n);) {
      DWORD wrote = 0;
      if (!WriteConsoleW(console, wide + done, static_cast<DWORD>(n) - done, &wrote, nullptr))
        return Error::last();
      if (wrote == 0)
        return Error::system(ERROR_WRITE_FAULT);
      done += wrote;
    }
    text += piece;
    size -= piece;
  }
  return Error();
}

#endif

}  // namespace

bool Console::failed(const Error& error) {
  if (!error_)
    error_ = error;
  return false;
}

bool Console::write(const char* text) { return write(text, std::strlen(text)); }

#ifdef _WIN32

bool Console::write(const void* text, std::size_t size) {
  if (size == 0)
    return true;
  if (route_ == Route::kUnknown) {
    route_ = is_console(stream_) ? Route::kWide : Route::kBytes;
    // The C runtime gives a standard error that is no console a buffer of
    // its own at the first fwrite, where C has it unbuffered: its lines
    // would come after the standard output written later.
    if (stream_ == stderr)
      (void)std::setvbuf(stderr, nullptr, _IONBF, 0);
  }
  if (route_ == Route::kWide) {
    if (!flush())
      return false;
    Error error = write_wide(handle_of(_fileno(stream_)), static_cast<const char*>(text), size);
    return !error || failed(error);
  }
  clear_crt_error();
  return std::fwrite(text, 1, size, stream_) == size || failed(crt_error());
}

bool Console::flush() {
  clear_crt_error();
  return std::fflush(stream_) == 0 || failed(crt_error());
}

#else

bool Console::write(const void* text, std::size_t size) {
  return size == 0 || std::fwrite(text, 1, size, stream_) == size || failed(Error::last());
}

bool Console::flush() { return std::fflush(stream_) == 0 || failed(Error::last()); }

#endif
