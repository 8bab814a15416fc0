#include "arguments.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "windows_files.h"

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

#else
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Descriptors 0, 1 and 2 closed by the caller are opened on /dev/null,
// so that no file the run opens takes their place and gets the console
// text. The wrong way round: a closed console still can't be written (or
// read), and so still fails the run that needs it.
void keep_standard_descriptors_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    int flags = (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY;
    int got = open("/dev/null", flags);
    if (got < 0)
      got = open("/", O_RDONLY | O_DIRECTORY);  // a root without /dev
    if (got != fd)
      _exit(EXIT_FAILURE);  // nothing touched, nothing to say it with
  }
}

}  // namespace

Arguments::Arguments(int argc, char** argv) : args_(argv, argv + argc) {
  keep_standard_descriptors_open();
}

#endif
