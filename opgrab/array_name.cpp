#include "array_name.h"

#include <cstring>

namespace {

// The words of C and C++ that can't name an array, made by the build from
// the CMake functions' list (keywords.cmake).
const char* const kKeywords[] = {
#include "keywords.inc"
};

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool may_hold(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_';
}

// The byte as a reason shows it: printable ASCII as itself, any other as
// \xhh, so that no control byte or broken UTF-8 reaches the terminal.
std::string shown(unsigned char c) {
  if (c >= ' ' && c <= '~')
    return std::string(1, static_cast<char>(c));
  const char* hex = "0123456789abcdef";
  return std::string("\\x") + hex[c >> 4] + hex[c & 0xf];
}

}  // namespace

std::string array_name_fault(const char* array_name) {
  std::string name(array_name, std::strcspn(array_name, "."));
  if (*array_name == '\0')
    return "it is empty";
  if (name.empty())
    return "nothing comes before its first period";
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (!may_hold(byte))
      return "'" + shown(byte) + "' can't be in a C or C++ name";
  }
  if (is_digit(static_cast<unsigned char>(name[0])))
    return "it begins with a digit";
  for (const char* keyword : kKeywords) {
    if (name == keyword)
      return '"' + name + "\" is a C or C++ keyword";
  }
  // No keyword, but C++ keeps it for the program's own function: every
  // C++ compiler refuses a global variable of that name.
  if (name == "main")
    return "\"main\" can't name a global array in C++";
  return "";
}
