#include <windows.h>
#include <shellapi.h>

#include "arguments.h"

namespace {

std::string to_utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0)
    return std::string();
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
  out.pop_back();  // the terminator, which std::string keeps of its own
  return out;
}

}  // namespace

// argv holds the names in the ANSI code page, where a character outside it
// is already lost; the wide command line still has it.
Arguments::Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) {
    args_.assign(argv, argv + argc);
    return;
  }
  for (int i = 0; i < count; ++i)
    owned_.push_back(to_utf8(wide[i]));
  LocalFree(wide);
  for (const std::string& arg : owned_)
    args_.push_back(arg.c_str());
}
