#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "byte_stream.h"
#include "system_error.h"

// The text a run prints for its user, in UTF-8, on standard output or
// standard error. To a file or a pipe its bytes go as they are (on Windows
// in text mode: each newline as CR LF). On a Windows console it is shown
// through the console's wide calls, so that no code page garbles a name or
// the system's words; the stream's own buffer is flushed first, so that
// the text keeps its order.
//
// The first write that fails is kept, as its error, for the run to report
// at the end: the stream's later state can't say why.
class Console : public ByteSink {
 public:
  explicit Console(std::FILE* stream) noexcept : stream_(stream) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Writes all of text; false where this write failed. Asks for no memory.
  bool write(const void* text, std::size_t size) override;
  bool write(const char* text);
  bool write(const std::string& text) { return write(text.data(), text.size()); }

  // Writes what the stream holds back: before the other stream is written,
  // and at the end of the run.
  bool flush();

  // Why the first write or flush that failed did; none while all worked.
  const Error& error() const { return error_; }

 private:
  bool failed(const Error& error);

  std::FILE* stream_;
  enum class Route { kUnknown, kBytes, kWide } route_ = Route::kUnknown;
  Error error_;
};
