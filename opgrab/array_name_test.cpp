#include "array_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* array_name;
  const char* fault;  // "" where every compiler takes it
};

// The bytes on either side of each range a name may hold, bytes outside
// printable ASCII (shown escaped, the first refused one only), a name that
// is whole only up to its first period, and the keywords' edges.
const Case kCases[] = {
    {"boot", ""},
    {"boot.rom", ""},
    {"x.y.z", ""},
    {"boot.-rom", ""},  // only what comes before the period names it
    {"boot.\xff", ""},
    {"_", ""},
    {"azAZ_09", ""},
    {"_1st", ""},
    {"x9", ""},
    {"integer", ""},  // keywords are whole names
    {"Int", ""},
    {"in", ""},
    {"", "it is empty"},
    {".", "nothing comes before its first period"},
    {".x", "nothing comes before its first period"},
    {"1st", "it begins with a digit"},
    {"0", "it begins with a digit"},
    {"9x", "it begins with a digit"},
    {"9-x", "'-' can't be in a C or C++ name"},
    {"boot-rom", "'-' can't be in a C or C++ name"},
    {"a-b@", "'-' can't be in a C or C++ name"},  // the first one refused
    {"$", "'$' can't be in a C or C++ name"},
    {"a$b", "'$' can't be in a C or C++ name"},
    {"a b", "' ' can't be in a C or C++ name"},
    {"a~", "'~' can't be in a C or C++ name"},
    {"x[2]", "'[' can't be in a C or C++ name"},
    {"a/b", "'/' can't be in a C or C++ name"},
    {"a:b", "':' can't be in a C or C++ name"},
    {"a@b", "'@' can't be in a C or C++ name"},
    {"a^b", "'^' can't be in a C or C++ name"},
    {"a`b", "'`' can't be in a C or C++ name"},
    {"a{b", "'{' can't be in a C or C++ name"},
    {"a\\b", "'\\' can't be in a C or C++ name"},
    {"a\x01", "'\\x01' can't be in a C or C++ name"},
    {"a\tb", "'\\x09' can't be in a C or C++ name"},
    {"a\nb", "'\\x0a' can't be in a C or C++ name"},
    {"a\x1f", "'\\x1f' can't be in a C or C++ name"},
    {"a\x7f", "'\\x7f' can't be in a C or C++ name"},
    {"x\x80", "'\\x80' can't be in a C or C++ name"},
    {"x\xff", "'\\xff' can't be in a C or C++ name"},
    {"\xc3", "'\\xc3' can't be in a C or C++ name"},  // a lone lead byte
    // über: a letter, but one that not every compiler takes
    {"\xc3\xbc" "ber", "'\\xc3' can't be in a C or C++ name"},
    {"a\xc2\xa0z", "'\\xc2' can't be in a C or C++ name"},  // U+00A0, a space
    {"9\xff", "'\\xff' can't be in a C or C++ name"},
    {"int", "\"int\" is a C or C++ keyword"},
    {"int.h", "\"int\" is a C or C++ keyword"},
    {"class", "\"class\" is a C or C++ keyword"},
    {"namespace", "\"namespace\" is a C or C++ keyword"},
    {"alignas", "\"alignas\" is a C or C++ keyword"},
    {"xor_eq", "\"xor_eq\" is a C or C++ keyword"},
    {"_Thread_local", "\"_Thread_local\" is a C or C++ keyword"},
    // No keyword, but no C++ compiler takes a global variable of the name.
    {"main.h", "\"main\" can't name a global array in C++"},
    {"mainly", ""},
    {"Main", ""},
};

TEST(ArrayNameTest, FaultOfEachName) {
  for (const Case& c : kCases)
    EXPECT_EQ(array_name_fault(c.array_name), c.fault) << "array name: " << c.array_name;
}

}  // namespace
