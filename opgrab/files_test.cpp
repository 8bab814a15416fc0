/*
 * Checks the path helpers on real files, in a scratch directory that the fixture fills with one
 * small listing before each test and deletes afterwards.
 */
#include "files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the running test, so that different tests running in parallel don't delete each
    // other's files.
    dir_ = fs::temp_directory_path() /
           ("opgrab_files_test_" +
            std::string(::testing::UnitTest::GetInstance()
                            ->current_test_info()
                            ->name()));
    // A run that was killed may have left its directory behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(path("listing")) << ".1 0a1b2c3d4e\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(FilesTest, SameFileThroughPathAndLinks) {
  std::string listing = path("listing");
  EXPECT_TRUE(same_file(listing.c_str(), listing.c_str()));
  // The output doesn't exist yet, so the comparison fails and counts as different.
  EXPECT_FALSE(same_file(listing.c_str(), path("new.h").c_str()));

  // Same bytes in another file: identity counts, not content.
  std::ofstream(path("other")) << ".1 0a1b2c3d4e\n";
  EXPECT_FALSE(same_file(listing.c_str(), path("other").c_str()));

  std::error_code ec;
  fs::create_hard_link(listing, path("hard"), ec);
  // Where the system refuses to make a link, its check is skipped.
  if (!ec) {
    EXPECT_TRUE(same_file(listing.c_str(), path("hard").c_str()));
  }
  fs::create_symlink(listing, path("soft"), ec);
  if (!ec) {
    EXPECT_TRUE(same_file(listing.c_str(), path("soft").c_str()));
  }
}

TEST_F(FilesTest, DirectoryIsNoListing) {
  EXPECT_EQ(open_listing(dir_.string().c_str()), nullptr);
  EXPECT_EQ(open_listing(path("missing").c_str()), nullptr);
  std::FILE* file = open_listing(path("listing").c_str());
  ASSERT_NE(file, nullptr);
  std::fclose(file);
}

TEST_F(FilesTest, RemoveIncompleteTakesOnlyRegularFiles) {
  remove_incomplete(path("listing").c_str());
  EXPECT_FALSE(fs::exists(path("listing")));

  // Left empty on purpose: std::remove deletes an empty directory on POSIX, so only the
  // regular-file check keeps this one.
  fs::create_directory(path("sub"));
  remove_incomplete(path("sub").c_str());
  EXPECT_TRUE(fs::is_directory(path("sub")));

  remove_incomplete(path("missing").c_str());  // nothing to do, no harm
}

}  // namespace
