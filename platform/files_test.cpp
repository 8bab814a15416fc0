#include "input_file.h"
#include "output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "files_fixture.h"
#include "same_bytes.h"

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

// The input named again, by any route, is refused before it is touched.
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

// Until close(), the path names what it named before: nothing, or the old
// file whole. Then the new file takes its place, and nothing is left over.
TEST_F(FilesTest, OutputTakesThePathOnlyWhenComplete) {
  for (bool existed : {false, true}) {
    if (existed)
      put("out", "an old and longer output");
    OutputFile out;
    opened(out, out_).write("new\n", 4);
    if (existed)
      EXPECT_EQ(text("out"), "an old and longer output");
    else
      EXPECT_FALSE(fs::exists(out_));
    EXPECT_TRUE(out.close());
    out.discard();  // too late: the file is the user's now
    EXPECT_EQ(text("out"), "new\n");
    EXPECT_EQ(listing(), "in out ");
  }

  OutputFile missing_folder;
  EXPECT_EQ(missing_folder.open(path("no/out").c_str(), *in_, OutputMode::kBinary),
            OpenResult::kFailed);
  OutputFile folder;
  EXPECT_EQ(folder.open(dir_.string().c_str(), *in_, OutputMode::kBinary),
            OpenResult::kFailed);
}

TEST_F(FilesTest, UnfinishedOutputLeavesThePathAsItWas) {
  put("old", "the old output");
  for (const char* name : {"new", "old"}) {
    {
      OutputFile out;
      opened(out, path(name)).write("part", 4);
      out.discard();
    }
    {
      OutputFile out;  // never closed: given up with it
      opened(out, path(name)).write("part", 4);
    }
  }
  EXPECT_EQ(text("old"), "the old output");
  EXPECT_EQ(listing(), "in old ");
}

// Another hard link keeps the old file; the permission bits stay.
TEST_F(FilesTest, ReplacedOutputKeepsItsModeAndOtherLinksTheOldText) {
  put("out", "old");
  fs::permissions(out_, fs::perms::owner_read | fs::perms::owner_write |
                            fs::perms::group_read);
  fs::perms before = fs::status(out_).permissions();
  std::error_code ec;
  fs::create_hard_link(out_, path("other"), ec);
  OutputFile out;
  opened(out, out_).write("new", 3);
  ASSERT_TRUE(out.close());
  EXPECT_EQ(text("out"), "new");
  EXPECT_EQ(fs::status(out_).permissions(), before);
  if (!ec) {
    EXPECT_EQ(text("other"), "old");
  }
}

// Through a symbolic link, the file it leads to is replaced, beside
// itself, and the link stays.
TEST_F(FilesTest, SymbolicLinkStaysAndItsFileIsReplaced) {
  fs::create_directory(dir_ / "real");
  put("real/target", "old");
  if (!symlink("real/target", "link"))
    GTEST_SKIP() << "symbolic links can't be made here";
  for (bool complete : {false, true}) {
    OutputFile out;
    opened(out, path("link")).write("new", 3);
    if (complete)
      ASSERT_TRUE(out.close());
    else
      out.discard();
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_EQ(text("real/target"), complete ? "new" : "old");
    EXPECT_EQ(listing(), "in link real ");
  }
  EXPECT_EQ(fs::directory_iterator(dir_ / "real")->path().filename(), "target");
}

// Runs at once on one output each replace it whole: a file put in its
// place meanwhile is replaced the same way, and the last run to finish
// wins.
TEST_F(FilesTest, OutputReplacedMeanwhileIsReplacedInTurn) {
  put("out", "old");
  OutputFile first, second;
  opened(first, out_).write("first", 5);
  opened(second, out_).write("second", 6);
  put("other", "the user's");
  std::error_code ec;
  fs::rename(path("other"), out_, ec);
  if (ec)
    GTEST_SKIP() << "an open file can't be replaced here";
  EXPECT_TRUE(second.close());
  EXPECT_EQ(text("out"), "second");
  EXPECT_TRUE(first.close());
  EXPECT_EQ(text("out"), "first");
  EXPECT_EQ(listing(), "in out ");

  // The same for an output that was not there when the runs began.
  OutputFile one, two;
  opened(one, path("fresh")).write("one", 3);
  opened(two, path("fresh")).write("two", 3);
  EXPECT_TRUE(one.close());
  EXPECT_TRUE(two.close());
  EXPECT_EQ(text("fresh"), "two");
  EXPECT_EQ(listing(), "fresh in out ");
}

// --compare: an old output whose bytes the new one repeats exactly is left
// as it is (the same file under its other link, its time unmoved), and the
// new file goes; any difference, at either end of a block or in the
// length, replaces it as without the option.
TEST_F(FilesTest, SameBytesLeaveTheOldOutputAsItIs) {
  const std::string big(2 * kCompareBlock + 1, 'b');  // a last block of one byte
  const std::string whole(2 * kCompareBlock, 'w');    // ending on a block's edge
  auto changed = [](std::string text, std::size_t at) {
    text[at] = '!';
    return text;
  };
  struct Row {
    const char* what;
    std::string old_bytes, new_bytes;
    IfSame if_same;
    bool left;
  } rows[] = {
      {"same", "the output\n", "the output\n", IfSame::kLeave, true},
      {"same, blocks", big, big, IfSame::kLeave, true},
      {"same, whole blocks", whole, whole, IfSame::kLeave, true},
      {"both empty", "", "", IfSame::kLeave, true},
      {"same, without the option", "the output\n", "the output\n", IfSame::kReplace, false},
      {"first byte", big, changed(big, 0), IfSame::kLeave, false},
      {"middle byte", big, changed(big, kCompareBlock), IfSame::kLeave, false},
      {"last byte", big, changed(big, big.size() - 1), IfSame::kLeave, false},
      {"last byte of whole blocks", whole, changed(whole, whole.size() - 1), IfSame::kLeave,
       false},
      {"last byte, one block", "abc", "abd", IfSame::kLeave, false},
      {"old longer", big, big.substr(0, big.size() - 1), IfSame::kLeave, false},
      {"old longer by a block", big + whole, big, IfSame::kLeave, false},
      {"old shorter", whole, big, IfSame::kLeave, false},
      {"old empty", "", "new", IfSame::kLeave, false},
      {"new empty", "old", "", IfSame::kLeave, false},
  };
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const Row& row : rows) {
    put("out", row.old_bytes);
    fs::last_write_time(out_, an_hour_ago);
    const auto before = fs::last_write_time(out_);  // as the file system keeps it
    fs::remove(path("other"));
    std::error_code no_link;
    fs::create_hard_link(out_, path("other"), no_link);
    OutputFile out;
    ASSERT_EQ(out.open(out_.c_str(), *in_, OutputMode::kBinary, row.if_same),
              OpenResult::kOpened) << row.what;
    ASSERT_TRUE(out.write(row.new_bytes.data(), row.new_bytes.size())) << row.what;
    ASSERT_TRUE(out.close()) << row.what << ": " << out.reason();
    EXPECT_TRUE(text("out") == row.new_bytes) << row.what;
    EXPECT_EQ(fs::last_write_time(out_) == before, row.left) << row.what;
    if (!no_link) {
      EXPECT_EQ(fs::equivalent(out_, path("other")), row.left) << row.what;
      EXPECT_TRUE(text("other") == row.old_bytes) << row.what;
    }
    EXPECT_EQ(listing(), no_link ? "in out " : "in other out ") << row.what;
  }

  // Nothing there yet: nothing to compare, made as usual.
  OutputFile fresh;
  ASSERT_EQ(fresh.open(path("fresh").c_str(), *in_, OutputMode::kBinary, IfSame::kLeave),
            OpenResult::kOpened);
  ASSERT_TRUE(fresh.write("new", 3));
  ASSERT_TRUE(fresh.close());
  EXPECT_EQ(text("fresh"), "new");
}

// Why each failure happened, in the system's words or the run's own.
TEST_F(FilesTest, FailuresSayWhy) {
  InputFile missing, directory;
  EXPECT_FALSE(missing.open(path("missing").c_str(), "out"));
  EXPECT_FALSE(directory.open(dir_.string().c_str(), "out"));
  OutputFile no_folder, input;
  EXPECT_EQ(no_folder.open(path("no/out").c_str(), *in_, OutputMode::kBinary),
            OpenResult::kFailed);
#ifndef _WIN32  // Windows has words of its own
  EXPECT_EQ(missing.reason(), std::strerror(ENOENT));
  EXPECT_EQ(directory.reason(), std::strerror(EISDIR));
  EXPECT_EQ(no_folder.reason(), std::strerror(ENOENT));
#endif
  EXPECT_EQ(input.open(path("in").c_str(), *in_, OutputMode::kBinary),
            OpenResult::kIsInput);
  EXPECT_EQ(input.reason(), "it is the input file");
}

}  // namespace
