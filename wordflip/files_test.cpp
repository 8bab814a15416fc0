/*
 * Checks the file helpers on real files: each test works in a temporary folder named after it,
 * which starts with a 40-byte in.bin and is removed afterwards.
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
    dir_ = fs::temp_directory_path() /
           ("wordflip_files_test_" +
            std::string(::testing::UnitTest::GetInstance()
                            ->current_test_info()
                            ->name()));
    // A run that was cut short may have left its folder behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(path("in.bin"), std::ios::binary) << std::string(40, 'x');
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(FilesTest, SameFileThroughPathAndLinks) {
  std::string in = path("in.bin");
  EXPECT_TRUE(is_same_file(in.c_str(), in.c_str()));
  // out.bin doesn't exist yet, and a missing output can't be the input.
  EXPECT_FALSE(is_same_file(in.c_str(), path("out.bin").c_str()));

  std::ofstream(path("other.bin")) << "x";
  EXPECT_FALSE(is_same_file(in.c_str(), path("other.bin").c_str()));

  std::error_code ec;
  fs::create_hard_link(in, path("hard"), ec);
  // Not every file system or account may create links, so the check runs only where one was made.
  if (!ec) {
    EXPECT_TRUE(is_same_file(in.c_str(), path("hard").c_str()));
  }
  fs::create_symlink(in, path("soft"), ec);
  if (!ec) {
    EXPECT_TRUE(is_same_file(in.c_str(), path("soft").c_str()));
  }
}

TEST_F(FilesTest, DirectoryCannotBeOpened) {
  EXPECT_EQ(open_input(dir_.string().c_str()), nullptr);
  // Shows that the null above is due to the directory, not to a refusal of every path.
  std::FILE* file = open_input(path("in.bin").c_str());
  ASSERT_NE(file, nullptr);
  std::fclose(file);
}

TEST_F(FilesTest, RemovesOnlyRegularFiles) {
  remove_partial_output(path("in.bin").c_str());
  EXPECT_FALSE(fs::exists(path("in.bin")));

  // Even an empty directory, which could be deleted, must survive.
  fs::create_directory(path("sub"));
  remove_partial_output(path("sub").c_str());
  EXPECT_TRUE(fs::is_directory(path("sub")));
}

}  // namespace
