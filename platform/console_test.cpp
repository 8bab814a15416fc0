#include "console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

std::string read_back(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;)
    text += static_cast<char>(c);
  return text;
}

// To a file (as to a pipe) the text goes as the bytes it is, however it
// was cut into writes, and in its order.
TEST(ConsoleTest, WritesItsTextToAFileAsItsBytes) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  Console console(file);
  const std::string name = "x\xe2\x82\xac \xe3\x83\x87.in";  // x€ デ.in
  EXPECT_TRUE(console.write("Opening input file ["));
  EXPECT_TRUE(console.write(name));
  EXPECT_TRUE(console.write("]...\n", 5));
  EXPECT_TRUE(console.write("", 0));
  EXPECT_TRUE(console.flush());
  EXPECT_FALSE(console.error());
  EXPECT_EQ(read_back(file), "Opening input file [" + name + "]...\n");
  (void)std::fclose(file);
}

#ifndef _WIN32
// The reason given is that of the first write that failed, whatever
// failed after it.
TEST(ConsoleTest, KeepsTheErrorOfTheFirstFailedWrite) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (!full)
    GTEST_SKIP() << "no /dev/full to fail a write";
  Console console(full);
  EXPECT_TRUE(console.write("held in the buffer\n"));
  EXPECT_FALSE(console.flush());
  EXPECT_EQ(console.error().code(), ENOSPC);

  // Then a descriptor that can't be written at all: EBADF.
  int read_only = open("/dev/null", O_RDONLY);
  ASSERT_GE(read_only, 0);
  ASSERT_GE(dup2(read_only, fileno(full)), 0);
  (void)close(read_only);
  EXPECT_TRUE(console.write("more\n"));
  EXPECT_FALSE(console.flush());
  EXPECT_EQ(console.error().code(), ENOSPC);
  (void)std::fclose(full);
}
#endif

}  // namespace
