#pragma once

#include <string>

#include "byte_stream.h"

// A name (a path, an array's name) as a reason line shows it: on one line,
// with nothing in it that a terminal would act on. A name of printable
// characters, ASCII or UTF-8 of any script, is shown as it is. One that
// holds a control character (a byte below 32, DEL, or U+0080 to U+009F) or
// a byte of no UTF-8 character is shown as a shell reads it back: quoted,
// its text in '...' (a ' as \'), each run of those bytes in $'...', as \a
// \b \t \n \v \f \r or else three octal digits. "no", a newline, "such ",
// ESC and "[31mfile" are shown as 'no'$'\n''such '$'\033''[31mfile'.
std::string quote_name(const char* name);

// The same, into sink, asking for no memory: for the report of running out
// of it. False where sink failed.
bool write_quoted_name(const char* name, ByteSink& sink);
