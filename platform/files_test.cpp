#include "files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files_fixture.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public FilesFixture {
 protected:
  bool symlink(const char* target, const char* name) {
    std::error_code ec;
    fs::create_symlink(target, path(name), ec);
    return !ec;
  }
};

TEST_F(FilesTest, InputIsReadAsRawBytes) {
  put("crlf", "a\r\n\x1a" "b");
  InputFile file;
  ASSERT_TRUE(file.open(path("crlf").c_str(), "out"));
  char buf[16];
  EXPECT_EQ(file.read(buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "a\r\n\x1a" "b");
  EXPECT_EQ(file.read(buf, sizeof buf), 0);

  InputFile missing, directory;
  EXPECT_FALSE(missing.open(path("missing").c_str(), "out"));
  EXPECT_FALSE(directory.open(dir_.string().c_str(), "out"));
}

// The input named again, by any route, is refused before it is emptied.
TEST_F(FilesTest, OutputThatIsTheInputIsRefusedUntouched) {
  std::error_code ec;
  fs::create_hard_link(path("in"), path("hard"), ec);
  bool soft = symlink("in", "soft");
  for (const char* name : {"in", "hard", "soft"}) {
    if ((name == std::string("hard") && ec) ||
        (name == std::string("soft") && !soft))
      continue;  // the file system has no such links
    OutputFile out;
    EXPECT_EQ(out.open(path(name).c_str(), *in_, OutputMode::kBinary),
              OpenResult::kIsInput)
        << name;
    EXPECT_EQ(text("in"), "the input") << name;
  }
}

TEST_F(FilesTest, OutputIsEmptiedWrittenAndKeptOnceClosed) {
  put("out", "an old and longer output");
  {
    OutputFile out;
    ASSERT_EQ(out.open(out_.c_str(), *in_, OutputMode::kBinary),
              OpenResult::kOpened);
    EXPECT_TRUE(out.write("new\n", 4));
    EXPECT_TRUE(out.close());
    out.discard();  // too late: the file is the user's now
  }
  EXPECT_EQ(text("out"), "new\n");

  OutputFile missing_folder;
  EXPECT_EQ(missing_folder.open(path("no/out").c_str(), *in_, OutputMode::kBinary),
            OpenResult::kFailed);
  OutputFile folder;
  EXPECT_EQ(folder.open(dir_.string().c_str(), *in_, OutputMode::kBinary),
            OpenResult::kFailed);
}

TEST_F(FilesTest, UnfinishedOutputIsRemoved) {
  std::string discarded = path("discarded"), dropped = path("dropped");
  {
    OutputFile out;
    ASSERT_EQ(out.open(discarded.c_str(), *in_, OutputMode::kBinary),
              OpenResult::kOpened);
    out.write("part", 4);
    out.discard();
    EXPECT_FALSE(fs::exists(discarded));
  }
  {
    OutputFile out;  // never closed: gone with it
    ASSERT_EQ(out.open(dropped.c_str(), *in_, OutputMode::kBinary),
              OpenResult::kOpened);
  }
  EXPECT_FALSE(fs::exists(dropped));
}

// Only the very file that was opened goes, and only by its own name.
TEST_F(FilesTest, DiscardLeavesWhatIsNotOurs) {
  {
    OutputFile out;
    ASSERT_EQ(out.open(out_.c_str(), *in_, OutputMode::kBinary),
              OpenResult::kOpened);
    put("other", "the user's");
    std::error_code ec;  // Windows replaces no file that is open
    fs::rename(path("other"), out_, ec);
    out.discard();
    if (!ec) {
      EXPECT_EQ(text("out"), "the user's");
    }
  }

  if (!symlink("target", "link"))
    GTEST_SKIP() << "symbolic links can't be made here";
  std::string link = path("link");
  {
    OutputFile out;
    ASSERT_EQ(out.open(link.c_str(), *in_, OutputMode::kBinary),
              OpenResult::kOpened);
    out.write("cut", 3);
    out.discard();
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(text("target"), "cut");
}

}  // namespace
