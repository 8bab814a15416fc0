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
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) ||
         c == '_' || c == '$' || c >= 0x80;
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
    if (may_hold(byte))
      continue;
    if (byte < 0x20 || byte == 0x7f)
      return "a control character can't be in a C or C++ name";
    return std::string("'") + c + "' can't be in a C or C++ name";
  }
  if (is_digit(static_cast<unsigned char>(name[0])))
    return "it begins with a digit";
  for (const char* keyword : kKeywords) {
    if (name == keyword)
      return '"' + name + "\" is a C or C++ keyword";
  }
  return "";
}
