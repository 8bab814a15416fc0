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

}  // namespace
