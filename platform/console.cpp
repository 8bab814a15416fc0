#include "console.h"

#include <errno.h>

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
Error write_wide(std::FILE* stream, const char* text, std::size_t size) {
  HANDLE console = handle_of(_fileno(stream));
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

// Standard error unbuffered: the Windows C runtime has no line buffering,
// and gives standard error a buffer at its first fwrite where it is no
// console, so that its lines would come after standard output written
// later.
void buffer_standard_error() { (void)std::setvbuf(stderr, nullptr, _IONBF, 0); }

// A failed stdio call's error: the C runtime's, as the system's where it
// has one.
void clear_stdio_error() { clear_crt_error(); }
Error stdio_error() { return crt_error(); }

#else

bool is_console(std::FILE*) { return false; }

// Never called: no console here takes wide text.
Error write_wide(std::FILE*, const char*, std::size_t) { return Error::system(ENOTSUP); }

// Standard error line by line, each line in one write, whatever pieces it
// is written in: runs at once in a parallel build share one standard
// error, and a line of one must not be cut by a line of another. The
// buffer is static, so that no report asks for memory.
void buffer_standard_error() {
  static char line[4096];
  (void)std::setvbuf(stderr, line, _IOLBF, sizeof line);
}

// A failed stdio call's error: errno.
void clear_stdio_error() {}
Error stdio_error() { return Error::last(); }

#endif

}  // namespace

bool Console::failed(const Error& error) {
  if (!error_)
    error_ = error;
  return false;
}

bool Console::write(const char* text) { return write(text, std::strlen(text)); }

bool Console::write(const void* text, std::size_t size) {
  if (size == 0)
    return true;
  if (route_ == Route::kUnknown) {
    route_ = is_console(stream_) ? Route::kWide : Route::kBytes;
    if (stream_ == stderr)
      buffer_standard_error();
  }
  if (route_ == Route::kWide) {
    if (!flush())
      return false;
    Error error = write_wide(stream_, static_cast<const char*>(text), size);
    return !error || failed(error);
  }
  clear_stdio_error();
  return std::fwrite(text, 1, size, stream_) == size || failed(stdio_error());
}

bool Console::flush() {
  clear_stdio_error();
  return std::fflush(stream_) == 0 || failed(stdio_error());
}
