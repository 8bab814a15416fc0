#include "array_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* array_name;
  const char* fault;  // "" where every compiler takes it
};

// The characters on either side of each range a name may hold, a name
// that is whole only up to its first period, and the keywords' edges.
const Case kCases[] = {
    {"boot", ""},
    {"boot.rom", ""},
    {"x.y.z", ""},
    {"boot.-rom", ""},  // only what comes before the period names it
    {"_", ""},
    {"$", ""},
    {"azAZ_09$", ""},
    {"b\xc3\xb6ot", ""},
    {"\xc3\xa4", ""},
    {"x\x80\xff", ""},
    {"_1st", ""},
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
    {"a b", "' ' can't be in a C or C++ name"},
    {"x[2]", "'[' can't be in a C or C++ name"},
    {"a/b", "'/' can't be in a C or C++ name"},
    {"a:b", "':' can't be in a C or C++ name"},
    {"a@b", "'@' can't be in a C or C++ name"},
    {"a`b", "'`' can't be in a C or C++ name"},
    {"a{b", "'{' can't be in a C or C++ name"},
    {"a\tb", "a control character can't be in a C or C++ name"},
    {"a\x1f", "a control character can't be in a C or C++ name"},
    {"a\x7f", "a control character can't be in a C or C++ name"},
    {"int", "\"int\" is a C or C++ keyword"},
    {"int.h", "\"int\" is a C or C++ keyword"},
    {"class", "\"class\" is a C or C++ keyword"},
    {"namespace", "\"namespace\" is a C or C++ keyword"},
    {"alignas", "\"alignas\" is a C or C++ keyword"},
    {"xor_eq", "\"xor_eq\" is a C or C++ keyword"},
    {"_Thread_local", "\"_Thread_local\" is a C or C++ keyword"},
};

TEST(ArrayNameTest, FaultOfEachName) {
  for (const Case& c : kCases)
    EXPECT_EQ(array_name_fault(c.array_name), c.fault) << "array name: " << c.array_name;
}

}  // namespace
