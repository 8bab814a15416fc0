#pragma once

#include <string>

// Why a call failed, taken at the call itself, so that no clean-up after
// it can change the answer: nothing, the system's code for it (errno; on
// Windows a GetLastError() code, or the C runtime's errno), or the run's
// own words.
class Error {
 public:
  Error() = default;

  // The error of the system call that has just failed: errno; on Windows
  // GetLastError().
  static Error last();
  static Error system(int code) { return Error(Kind::kSystem, code); }
  // An errno of the C runtime (on POSIX the same as system()).
  static Error runtime(int code) { return Error(Kind::kRuntime, code); }
  static Error words(const std::string& text) {
    Error error(Kind::kWords, 0);
    error.words_ = text;
    return error;
  }

  explicit operator bool() const { return kind_ != Kind::kNone; }
  int code() const { return code_; }

  // The system's own words for it (without a trailing period), or the run's.
  std::string text() const;
  // The same error, said of what: "what: text".
  Error about(const std::string& what) const { return words(what + ": " + text()); }

 private:
  enum class Kind { kNone, kSystem, kRuntime, kWords };
  Error(Kind kind, int code) : kind_(kind), code_(code) {}

  Kind kind_ = Kind::kNone;
  int code_ = 0;
  std::string words_;
};

// The words for the call that has just failed, for a caller with nothing
// to clean up after it.
inline std::string system_error_text() { return Error::last().text(); }

// The words for running out of memory, which no call reported: kept where
// asking for them needs no memory.
const char* out_of_memory_text();

#ifdef _WIN32
// The C runtime's calls (_write, _close, _commit, ...) report in errno and
// _doserrno, where the rest of the program reads GetLastError(). Cleared
// before such a call, the thread's last error too, then handed on after it
// failed, so that the reason given is that of the call underneath, never
// one that an earlier call left.
void clear_crt_error();
// The failed C runtime call's error, as the system's where it has one.
Error crt_error();
#endif
