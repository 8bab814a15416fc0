#pragma once

#include <string>

// Why no C or C++ compiler would take the array that the header names after
// array_name, up to its first period; empty when they all would. A name
// holds ASCII letters, digits and `_`, begins with no digit and is no
// keyword, nor `main`, which C++ keeps for the program's own function:
// what C89 and C++98 compilers take, pedantic or not. Not `$`,
// nor a byte outside ASCII, which some compilers and modes refuse. The
// reason names the first byte refused as itself when it is printable
// ASCII and as `\xhh` otherwise (a letter outside ASCII too, byte by byte),
// so that it stays one line of plain text. The CMake functions check names
// by the same rules and the same keywords
// (cmake/opgrab-wordflip-functions.cmake), in the same words.
std::string array_name_fault(const char* array_name);
