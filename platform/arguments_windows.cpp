#include <windows.h>
#include <shellapi.h>

#include "arguments.h"
#include "names_windows.h"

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
    owned_.push_back(narrow(wide[i]));
  LocalFree(wide);
  for (const std::string& arg : owned_)
    args_.push_back(arg.c_str());
}
