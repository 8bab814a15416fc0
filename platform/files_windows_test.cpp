// What only Windows does to an output: another program holding it.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "files.h"
#include "files_fixture.h"

namespace {

using WindowsFilesTest = FilesFixture;

// A virus scanner or an indexer opens the old output without delete
// sharing while the run writes, and lets go a moment later: the new file
// still takes its place.
TEST_F(WindowsFilesTest, OutputHeldForAMomentIsStillReplaced) {
  put("out", "old");
  OutputFile out;
  opened(out, out_).write("new", 3);
  std::wstring wide(out_.begin(), out_.end());
  HANDLE held = CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    Sleep(300);
    CloseHandle(held);
  });
  EXPECT_TRUE(out.close());
  release.join();
  EXPECT_EQ(text("out"), "new");
  EXPECT_EQ(listing(), "in out ");
}

// Held as the run starts, sharing reading and writing but not deletion (as
// any C runtime's fopen does): the output is still made new beside it, not
// written in place, so that a failure or Ctrl-C leaves it whole.
TEST_F(WindowsFilesTest, OutputHeldAtTheStartIsNeverWrittenInPlace) {
  std::wstring wide(out_.begin(), out_.end());
  for (bool complete : {false, true}) {
    put("out", "old");
    HANDLE held = CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    OutputFile out;
    opened(out, out_).write("new", 3);
    EXPECT_EQ(text("out"), "old");
    std::thread release([held] {
      Sleep(300);
      CloseHandle(held);
    });
    if (complete)
      EXPECT_TRUE(out.close());
    else
      out.discard();
    release.join();
    EXPECT_EQ(text("out"), complete ? "new" : "old");
    EXPECT_EQ(listing(), "in out ");
  }
}

}  // namespace
