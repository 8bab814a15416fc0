#pragma once

#include <string>

// Why no C or C++ compiler would take the array that the header names after
// array_name, up to its first period; empty when they all would. A name
// holds letters, digits, `_` and `$`, begins with no digit and is no
// keyword. A byte outside ASCII counts as a letter: compilers take the
// letters of any script. The CMake functions check names by the same rules
// and the same keywords (cmake/opgrab-wordflip-functions.cmake), in the
// same words.
std::string array_name_fault(const char* array_name);
